/*
 * Turns the argument list into a CommandLine result without printing or exiting itself:
 * readCommandLine walks the arguments once, records requests for help or version, steps over
 * options that belong to Qt and hands anything else to refuse. The caller acts on run, out, err
 * and exitCode. The option tables decide what gets through to Qt, since an option missing from
 * them stops the program from starting.
 */
#include "app/command_line.h"

#include "core/version.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace plx {

namespace {

// Options QGuiApplication, QApplication and the xcb platform consume, with or without a value.
constexpr std::array<std::string_view, 15> kQtWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "visual", "style", "stylesheet"};
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                                      "testability"};
constexpr std::array<std::string_view, 4> kQtWithEquals = {"style=", "stylesheet=", "dialogs=", "fontengine="};

bool contains(auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Exit code 2 keeps a bad command line distinct from the 0 of help and version.
CommandLine refuse(const std::string& why) {
    CommandLine c;
    c.run = false;
    c.exitCode = 2;
    c.err = "parlix20: " + why + "\nTry 'parlix20 --help' for the options.\n";
    return c;
}

}  // namespace

std::string versionText() { return std::string("Parlix ") + kVersionLabel + "\n"; }

std::string helpText() {
    return "Usage: parlix [options]\n"
           "       parlix20 [options]\n"
           "Parlix, a desktop video phone for TCP/IP networks.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n"
           "\n"
           "parlix starts parlix20 in ~/.local/share/parlix, its working directory, which holds\n"
           "the activity log plx.log and the sounds; the settings are in ~/.config/parlix/plx.ini.\n"
           "Calls use TCP ports 2000 and 2001. Qt's own options (-platform NAME, -display DISPLAY,\n"
           "-style STYLE, ...) are accepted too.\n";
}

CommandLine readCommandLine(const std::vector<std::string>& args) {
    CommandLine answer;
    bool help = false;
    bool version = false;
    // Starts at 1 because args[0] is the program's own name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            help = true;
            continue;
        }
        if (arg == "-v" || arg == "--version") {
            version = true;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') return refuse("unexpected argument '" + arg + "'");
        // Qt takes its options with one dash or two.
        std::string_view name(arg);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        // The value is stepped over unread, so in '-display :0' the ':0' does not reach the check
        // for unexpected arguments.
        if (contains(kQtWithValue, name)) {
            if (i + 1 >= args.size()) return refuse("option '" + arg + "' needs a value");
            ++i;
            continue;
        }
        if (contains(kQtFlags, name)) continue;
        // The value sits in the same argument here, as in '-style=fusion', so nothing after it is
        // skipped.
        if (std::any_of(kQtWithEquals.begin(), kQtWithEquals.end(),
                        [&](std::string_view p) { return name.starts_with(p); }))
            continue;
        if (name.starts_with("qmljsdebugger=")) continue;
        return refuse("unknown option '" + arg + "'");
    }
    // Decided only after the loop, so '--help --bogus' is refused with code 2, and help wins when
    // version is asked for too.
    if (help) {
        answer.run = false;
        answer.out = helpText();
    } else if (version) {
        answer.run = false;
        answer.out = versionText();
    }
    return answer;
}

}  // namespace plx
