/*
 * Sorts the arguments in one pass into switches, a file and an unknown option. It prints nothing
 * and ends nothing: the caller acts on the fields, which may be set together, and so decides which
 * one wins.
 */
#include "host/app/command_line.h"

namespace app {

CommandLine parse_command_line(const std::vector<std::string> &arguments)
{
    CommandLine line;
    // The order of the tests matters, since known options must be taken before the "--" test calls
    // them unknown. Of several files the first non-empty one stays: "", a.xdf, b.xdf gives a.xdf.
    for (const std::string &argument : arguments) {
        if (argument == "--selftest") {
            line.selftest = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            line.help = true;
            continue;
        }
        // A bare "--" counts as unknown too, while "-x" falls through and is taken as the file.
        if (argument.compare(0, 2, "--") == 0) {
            if (line.unknown.empty())
                line.unknown = argument;
            continue;
        }
        // An empty argument does not end the search for the file.
        if (line.file.empty())
            line.file = argument;
    }
    return line;
}

const char *usage_text()
{
    // The frame count is written out by hand, so a change to kSelftestFrames must be repeated
    // here.
    return "usage: vonta [FILE] [--selftest]\n"
           "  FILE        a disk image (floppy .xdf .hdm .2hd .dim .d88 .88d .d8u .dsk .dup .img,\n"
           "              hard disk .hdf, SCSI .hds) or a playlist (.m3u) to start from; while Vonta\n"
           "              runs, a later \"vonta FILE\" hands FILE to the running window\n"
           "  --selftest  run 600 frames without a display or sound card and print\n"
           "              \"selftest: frames N, lit L, underruns U -> ok\" (or \"-> FAIL\", exit code 1);\n"
           "              it needs the machine ROM files (exit code 1 when one is missing)\n"
           "  --help, -h  print this text\n"
           "The machine ROM files \"iplrom.dat\" and \"cgrom.dat\" go in $XDG_DATA_HOME/Vonta\n"
           "(else ~/.local/share/Vonta); log lines go to standard error. An unknown option is\n"
           "an error (exit code 2).\n";
}

std::string unknown_option_line(const std::string &option) { return "vonta: unknown option " + option + "\n"; }

} // namespace app
