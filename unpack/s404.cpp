#include "unpack/s404.h"
namespace yafa {
bool UnpackS404(HostFile&, uint32_t, Block&, uint32_t&) { return false; }
}
