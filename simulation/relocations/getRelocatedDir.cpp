// The exported entry point of libkelrelocations.so.0.
#include "simulation/relocations/RelocationTable.h"

extern "C" __attribute__((visibility("default"))) int get_relocated_dir(const char* key, char* buffer,
                                                                         int size) {
    try {
        return kelrelocations::RelocatedDir(key, buffer, size);
    } catch (...) {
        // An exception must not leave through the C interface, so a failed allocation, for one,
        // becomes the ordinary failure answer.
        return -1;
    }
}
