// yafa play in a tool built without its window (-DYAFA_PLAYER=OFF): the
// command is still known, and says why it cannot run.
#include "tools/commands.h"

namespace yafa::tool {

int RunPlay(const Options&) { Fail("this yafa was built without its player (SDL2): play is not available"); }

}  // namespace yafa::tool
