// yafa: inspect, export and play YAFA animations through the yafa.zvp plug-in.
#include <CLI/CLI.hpp>
#include <sched.h>

#include <algorithm>
#include <new>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_loader.h"
#include "tools/commands.h"
#include "tools/create.h"
#include "tools/limits.h"
#include "tools/thumbnail.h"

namespace yafa::tool {
namespace {

// Main sets this as the footer before it adds the commands, and CLI11 hands a parent's footer down
// to its subcommands as they are created. A command that sets its own, as play and check do, shows
// that one instead.
constexpr const char* kExitStatusHelp =
    "Exit status: 0 done; 1 refused (input, output or a limit), nothing written; 2 wrong command line;\n"
    "3 done, but frames were cut short or could not be decoded (named in a warning).\n"
    "yafa help COMMAND shows a command's options.";

// --limit-pixels and --limit-memory take amounts such as 4G.
CLI::Option* AddAmount(CLI::App& app, const std::string& name, uint64_t& value, const std::string& help) {
    // The lambda runs during the parse, after this function has returned. It therefore copies name
    // but keeps a reference to value, which must outlive the parse. The default in the help text
    // is whatever value holds now, so defaults have to be set before an option is defined.
    return app
        .add_option_function<std::string>(
            name,
            [&value, name](const std::string& text) {
                // 4G becomes 4 x 1024 x 1024 x 1024 = 4294967296. An amount of 0 yields nothing
                // and is refused like any malformed text, so 0 does not mean "no limit".
                const auto amount = ParseAmount(text);
                // ValidationError is a CLI11 ParseError, so Main's handler turns it into a wrong
                // command line, status 2.
                if (!amount) throw CLI::ValidationError(name, "needs an amount such as 4G, 512M or 1000000, not '" + text + "'");
                value = *amount;
            },
            help + " (default " + FormatAmount(value) + ")")
        ->type_name("N[K|M|G|T]");
}

// The memory limit is passed apart from o because create keeps one of its own. With pixels false
// the command does not offer --limit-pixels, and o.limitPixels keeps its default.
void AddLimits(CLI::App& app, Options& o, bool pixels, uint64_t& memory) {
    if (pixels) AddAmount(app, "--limit-pixels", o.limitPixels, "most pixels, all frames together, the job may produce");
    AddAmount(app, "--limit-memory", memory, "most memory the job may hold at once, in bytes");
}

void DefineInfo(CLI::App& app, Options& o) {
    app.add_option("FILE", o.files, "animations to describe; - reads standard input")->required();
    app.add_flag("--json", o.json, "JSON: one object, or an array of them for several files");
    AddLimits(app, o, false, o.limitMemory);
}

void DefineExport(CLI::App& app, Options& o) {
    app.add_option("FILE", o.file, "the animation; - reads standard input")->required();
    app.add_option("-o,--output", o.output,
                   "OUT.gif, OUT.webp, OUT.png (one frame), a directory of PNG frames, or - for standard output")
        ->required();
    app.add_option("--format", o.format, "gif, webp or png, whatever the output's name (needed with -o -)")
        ->check(CLI::IsMember({"gif", "webp", "png"}));
    app.add_option("--frames", o.frames,
                   "frames in this order: 5,2,9  0-9  5- (to the last)  -1 (the last)  0--2 (all but the last)");
    app.add_flag("--indices", o.indices, "PNG: palette indices with the frame's palette");
    // GIF and WebP both store the loop count in 16 bits, so nothing above 65535 would fit.
    app.add_option("--loop", o.loop, "animated output plays N times; 0, the default, for ever")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--dither", o.dither, "GIF: dither frames of more than 256 colours");
    // The range is checked only on a value the user gives. Without one, the core count Main stored
    // in o.jobs stands.
    app.add_option("-j,--jobs", o.jobs, "frames encoded at once (default: one per core)")->check(CLI::Range(1, 1024));
    AddLimits(app, o, true, o.limitMemory);
}

void DefinePlay(CLI::App& app, Options& o) {
    app.add_option("FILE", o.file, "the animation; - reads standard input")->required();
    // The bounds repeat kMinZoom and kMaxZoom in player.cpp and have to change with them.
    // Player::Start takes a zoom of 0 or less as "fit the screen", which the lower bound keeps a
    // given value from meaning.
    app.add_option("--zoom", o.zoom, "screen pixels per pixel, 1/16 to 32 (default: fit the screen)")
        ->check(CLI::Range(1.0 / 16, 32.0));
    // Player::Run takes 0 as "no time limit", so a given value starts at 1. The upper bound is one
    // day: 24 x 60 x 60 x 1000 ms.
    app.add_option("--quit-after", o.quitAfterMs, "close the window after MS milliseconds")
        ->type_name("MS")
        ->check(CLI::Range(1, 86400000));
    AddLimits(app, o, false, o.limitMemory);
    // The keys are handled in Player::Handle; a change there needs one here. This footer replaces
    // the common exit status text for play.
    app.footer("Keys: space pause, left/right one frame, + and - zoom, q quit; the window can be resized.");
}

void DefineCheck(CLI::App& app, Options& o) {
    app.add_option("FILE", o.files, "animations to check; - reads standard input")->required();
    app.add_flag("--json", o.json, "JSON: one object, or an array of them for several files");
    AddLimits(app, o, false, o.limitMemory);
    // Statuses 1 and 3 mean something else here than in the common footer, so check replaces it.
    app.footer("Exit status: 0 every file keeps to the layout; 3 the plug-in plays them, but some depart from it\n"
               "(each departure named with its byte offset); 1 the plug-in refuses one.");
}

// Values are checked by create itself, which names the option (status 2);
// the help shows the values in words, without the parser's notation.
void DefineCreate(CLI::App& app, Options& o) {
    // A reference into Main's Options, not a copy: CLI11 writes through it during the parse, when
    // this function has long returned.
    CreateOptions& c = o.create;
    app.add_option("INPUT", c.inputs,
                   "an animated GIF or WebP, PNG files or a directory of them, or a YAFA file; - reads standard input; "
                   "taken in natural order of their names (f2 before f10)")
        ->type_name("FILE")
        ->required();
    // The output and the job count go into o, not c. RunCreateCommand carries them over.
    app.add_option("-o,--output", o.output, "the YAFA file to write, or - for standard output")
        ->type_name("OUT.yafa")
        ->required();
    app.add_option("--colors", c.colors,
                   "auto, 2..256, ham6, ham8, rgb15 or rgb24 (auto: a palette when the colours fit, else 256)")
        ->type_name("KIND");
    app.add_option("--mode", c.mode, "planar or chunky (15- and 24-bit are chunky)")->type_name("planar|chunky");
    app.add_option("--delta", c.delta, "vertical deltas: auto, none, or units of 1, 2 or 4 bytes")
        ->type_name("auto|none|1|2|4");
    app.add_option("--pack", c.pack, "stored, s404, fast, nuke, rake, or smallest (the default): the smallest of them per frame")
        ->type_name("PACKER");
    app.add_option("--delay", c.delay, "ms for every frame (PNG frames: 100 by default)")->type_name("MS");
    app.add_option("--delays", c.delays, "ms for each frame in turn")->type_name("MS,MS,...");
    app.add_option("--effort", c.effort, "HAM: 1 (fast) to 9 (best), 5 by default")->type_name("1-9");
    app.add_flag("--dither", c.dither, "palettes and HAM: dither where colours are reduced");
    app.add_flag("--exact", c.exact, "refuse rather than reduce colours");
    app.add_flag("--fit", c.fit, "pad or crop frames to the first frame's size");
    app.add_option("--background", c.background, "the colour under transparent pixels: black (the default), white, "
                                                  "grey, red, green, blue or #RRGGBB")
        ->type_name("COLOR");
    app.add_option("--gif-delays", c.gifDelays,
                   "browser (the default): GIF delays of 0 and 1 hundredths play at 100 ms, as browsers play them; "
                   "exact: as stored")
        ->type_name("browser|exact");
    app.add_flag_callback("--no-verify", [&c] { c.verify = false; }, "skip reading every frame back through the plug-in");
    // The empty description only keeps the range's own notation out of the help; values outside 1
    // to 1024 are still refused.
    app.add_option("-j,--jobs", o.jobs, "frames encoded and packed at once, 1 to 1024 (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    // Create has a memory limit and default of its own, but shares the pixel limit's variable with
    // export.
    AddLimits(app, o, true, o.createLimitMemory);
}

// Joins the two option structures: what was parsed into Options itself is copied over the
// CreateOptions. Another setting parsed into Options would have to be copied here too, or create
// would not see it.
int RunCreateCommand(const Options& o) {
    CreateOptions c = o.create;
    c.output = o.output;
    c.pluginPath = o.pluginPath;
    c.jobs = o.jobs;
    c.limitPixels = o.limitPixels;
    c.limitMemory = o.createLimitMemory;
    return RunCreate(c);
}

// The commands; one more is one more line.
struct Command {
    const char* name;
    const char* summary;
    // Called for each command at every start, before the parse and whichever command is meant, so
    // it should only register options.
    void (*define)(CLI::App&, Options&);
    // The result becomes the process's exit status.
    int (*run)(const Options&);
};
// The order here is also the order of the names in error messages.
constexpr Command kCommands[] = {
    {"info", "size, frames, timing and storage of each animation", DefineInfo, RunInfo},
    {"export", "frames to PNG, an animated WebP or GIF", DefineExport, RunExport},
    {"play", "the animation in a window at its own timing", DefinePlay, RunPlay},
    {"create", "a YAFA animation from GIF, WebP, PNG frames or another YAFA file", DefineCreate, RunCreateCommand},
    {"thumbnail", "the first frame as a PNG of at most SIZE x SIZE pixels", DefineThumbnail, RunThumbnail},
    {"check", "a strict reading of each file: every departure from the layout", DefineCheck, RunCheck},
};

// Gives "info, export, play, create, thumbnail, check or help"; help is added by hand because it
// is not in the table.
std::string CommandNames() {
    std::string names;
    for (const Command& c : kCommands) names += std::string(names.empty() ? "" : ", ") + c.name;
    return names + " or help";
}

// The cores this process may run on (taskset and cgroups' cpusets narrow them).
int CoresAvailable() {
    cpu_set_t set;
    // cpu_set_t has a fixed size, and the call fails where the kernel's mask is larger; the count
    // below then serves.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the number is unknown, and a job count must be at
    // least 1.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void PrintVersion(const std::string& pluginPath) {
    std::printf("yafa %s\n", YAFA_TOOL_VERSION);
    const std::string tag = host::ReadVersionTag(pluginPath);
    if (tag.empty()) {
        std::printf("plug-in: none found (looked for %s)\n", pluginPath.c_str());
    } else {
        std::printf("plug-in: %s (%s)\n", tag.c_str(), pluginPath.c_str());
    }
}

int Main(int argc, char** argv) {
    // The define functions bind options to this object by reference, so it must outlive the parse,
    // and its defaults must be in place before they run.
    Options options;
    options.pluginPath = yafa::host::DefaultPluginPath();
    options.jobs = CoresAvailable();

    CLI::App app("yafa: inspect, export, play and create YAFA animations through the yafa.zvp plug-in.", "yafa");
    // Lets an option of yafa itself follow the command, as in yafa info --plugin PATH FILE.
    // Subcommands inherit this setting and the footer when they are created, so both come before
    // the loop.
    app.fallthrough();
    app.footer(kExitStatusHelp);
    app.add_option("--plugin", options.pluginPath,
                   "the yafa.zvp to load (default: next to yafa, then in ../lib/yafa/, then $YAFA_PLUGIN)");
    bool version = false;
    app.add_flag("--version", version, "print the versions of yafa and of its plug-in");
    std::vector<std::pair<const Command*, CLI::App*>> commands;
    for (const Command& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.summary);
        c.define(*sub, options);
        commands.emplace_back(&c, sub);
    }
    // Listed with the others; taken before parsing, as its word may be a command's.
    app.add_subcommand("help", "help on yafa, or on one command: yafa help [COMMAND]");
    // Left to the parser, yafa help export would select export and then complain that its FILE is
    // missing.
    if (argc > 1 && std::string(argv[1]) == "help") {
        if (argc > 3) FailUsage("help takes one command at most (see yafa --help)");
        const std::string topic = argc == 3 ? argv[2] : "";
        if (topic.empty()) {
            std::fputs(app.help().c_str(), stdout);
            return kExitOk;
        }
        for (const auto& [command, sub] : commands) {
            if (topic == command->name) {
                // The argument is put before the command's name, so the usage line reads "yafa
                // export" rather than "export".
                std::fputs(sub->help("yafa").c_str(), stdout);
                return kExitOk;
            }
        }
        FailUsage("no command '" + topic + "': the commands are " + CommandNames());
    }
    // A first word that is no command is named as such, not as a stray argument.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const Command& c : kCommands) known = known || std::string(argv[1]) == c.name;
        if (!known) {
            FailUsage("unknown command '" + std::string(argv[1]) + "': the commands are " + CommandNames() +
                      " (see yafa --help)");
        }
    }
    // CallForHelp derives from ParseError, so its handler must come first; otherwise --help would
    // end as a wrong command line with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help for whatever was asked: yafa --help, yafa COMMAND --help.
        for (const auto& [command, sub] : commands) {
            if (sub->parsed()) {
                std::fputs(sub->help("yafa").c_str(), stdout);
                return kExitOk;
            }
        }
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        // Builds the hint for the message: a bad value given to export ends in "(see yafa export
        // --help)".
        std::string where = "yafa";
        for (const auto& [command, sub] : commands) {
            if (sub->parsed()) where += " " + std::string(command->name);
        }
        FailUsage(std::string(e.what()) + " (see " + where + " --help)");
    }
    // Looked at only after the whole line is parsed, so --plugin counts wherever it stands, and
    // ahead of the commands, so none runs.
    if (version) {
        PrintVersion(options.pluginPath);
        return kExitOk;
    }
    for (const auto& [command, sub] : commands) {
        if (sub->parsed()) return command->run(options);
    }
    // Reached when the line is empty or holds only options such as --plugin PATH.
    FailUsage("a command is needed: " + CommandNames() + " (see yafa --help)");
}

}  // namespace
}  // namespace yafa::tool

int main(int argc, char** argv) {
    // Catching here makes the stack unwind, which runs the OutputFile destructors that delete
    // unfinished temporary files; an uncaught exception need not unwind at all.
    try {
        return yafa::tool::Main(argc, argv);
    } catch (const yafa::tool::ExitRequest& failure) {
        // The status travels in the exception: Fail sets kExitRefused, FailUsage kExitUsage.
        return yafa::tool::PrintFailure(failure);
    } catch (const std::bad_alloc&) {
        // The stack has unwound: unfinished outputs are gone, existing ones untouched.
        yafa::tool::Complain("out of memory: the system refused an allocation, and nothing more was written");
        return yafa::tool::kExitRefused;
    }
}
