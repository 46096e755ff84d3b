// The yafa command and yafa-sample as the tests run them: as processes.
#pragma once

#include <string>
#include <vector>

#include "support/run_command.h"

namespace yafa::test {

// Built with a sanitizer, which reserves address space and memory of its own:
// peak memory and address-space limits mean nothing then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The tool's documented exit statuses.
constexpr int kExitRefused = 1, kExitUsage = 2, kExitDamaged = 3;

// Runs yafa with args, input on its standard input.
CommandResult Yafa(std::vector<std::string> args, const std::string& input = "");
// The same, with the tool's peak memory measured.
CommandResult YafaMeasured(std::vector<std::string> args, const std::string& input = "");

// Everything in a file, as bytes in a string.
std::string ReadFileBytes(const std::string& path);

}  // namespace yafa::test
