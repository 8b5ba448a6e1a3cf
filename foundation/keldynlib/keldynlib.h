#pragma once
// Loading shared libraries and resolving their symbols, reporting through a
// kelerr::Status. A failure sets -52005 (kelapalerr_invalidParameter) with
// the detail members "keldynlib_debug" and "internal_error" (the loader's
// own message under "string"); nothing is done when the status already
// holds an error.
namespace kelerr {
class Status;
}

// dlopen(path, dlopenFlags), its descriptors kept above 2 in a host that
// closed its standard ones (tStandardDescriptorsHeld); dlerror tells why it
// failed.
void* keldynlib_open(const char* path, int dlopenFlags);
// keldynlib_open; null on failure.
void* keldynlib_load(const char* path, int dlopenFlags, kelerr::Status& status);
// dlsym(handle, name); a missing name or a null address gives null.
void* keldynlib_symbol(void* handle, const char* name, kelerr::Status& status);
// dlclose; a null handle is ignored.
void keldynlib_unload(void* handle);
