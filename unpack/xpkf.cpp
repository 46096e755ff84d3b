#include "unpack/xpkf.h"
namespace yafa {
bool UnpackXpkf(HostFile&, Block&, uint32_t&) { return false; }
}
