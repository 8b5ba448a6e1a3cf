#include "ipstack/shared/UniqueName.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "ipstack/shared/IpStackConstants.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

std::string MakeUniqueName() {
    // A generator of its own per call: no state is shared between threads.
    boost::uuids::random_generator_mt19937 generator;
    return std::string(kIpcNamePrefix) + boost::uuids::to_string(generator());
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
