/*
 * Runs the tool as a process by putting its path before the caller's arguments, and reads back
 * files for comparison with what it wrote.
 */
#include "support/yafa_tool.h"

#include <fstream>
#include <iterator>

namespace yafa::test {

CommandResult Yafa(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), YAFA_TOOL_PATH);
    return RunCommand(args, input);
}

CommandResult YafaMeasured(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), YAFA_TOOL_PATH);
    return RunMeasured(args, input);
}

std::string ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace yafa::test
