/*
 * Builds the program's fixed texts as return values; nothing here prints or keeps state, so the
 * functions can be called in any order. The version comes in at build time through one macro and
 * passes through VersionNumber() to VersionLine(), which both VersionText() and UsageScreen()
 * embed. UsageScreen() leaves line ends to its caller as a flag on each item, HelpText() appends
 * the line end it is given, and VersionText() has LF built in. The wording is separate from the
 * parser, so a change to the fields, options or exit statuses has to be carried over here by hand.
 */
#include "frontend/program_texts.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "frontend/command_record.h"
#include "frontend/numbers.h"

#ifndef VELMORAT_VERSION
// A build may define this as a string literal, quotes included, since it is converted to a Text
// below. A build that leaves it out still compiles and calls itself "velmorat unknown".
#define VELMORAT_VERSION "unknown"
#endif

namespace velmorat {

// The other texts take the version from this function and not from the macro, so they cannot
// disagree with one another.
Text VersionNumber() { return VELMORAT_VERSION; }

// Carries no line end because its callers continue it differently: VersionText() goes on with LF,
// UsageScreen() with more words on the same line.
Text VersionLine() { return "velmorat " + VersionNumber(); }

// The adjacent literals merge into one before they are appended. Each begins with the LF that ends
// the line before it, so only the last one needs an LF at its own end. A line added in the middle
// must keep to this pattern, or two lines run together.
Text VersionText() {
  return VersionLine() +
         "\nCopyright (c) 2026 The velmorat developers"
         "\nReleased under the MIT licence: free to use, copy, change and share."
         "\nThere is NO WARRANTY, to the extent permitted by law.\n";
}

// An item given only a text keeps the default lineEnd, true. The name line is split because its
// number comes from kNameWidth, the width to which ReadArticleFields() pads and cuts the name.
// With a width of 24 the three items join to "name(max 24 chars)", and only the third ends the
// line.
std::vector<UsageItem> UsageScreen() {
  // The examples list the fields in the order ParseCommandLine() takes them. "0;2;1;1;20;3" reads
  // as mode 0, port 2, cashNo 1, pay 1, sum 20 and decimal point 3, which ReadClosing() lowers by
  // one to 2 places.
  return {
      {"Syntax: VELMORAT 1;port;cashNo;cod;dep;name;qty;price;rabat;dp;sg;tg;pay"},
      {"        VELMORAT 2;port;cashNo;message"},
      {"        VELMORAT 0;port;cashNo [;pay;sum;dp]  'end transaction"},
      {""},
      {"        port   COM1 or COM2 serial port number"},
      {"        cashNo Number of current cash register"},
      {"        cod    Articles code"},
      {"        dep    Department code"},
      {"        name   Articles name(max", false},
      {' ' + std::to_string(kNameWidth), false},
      {" chars)"},
      {"        qty    Articles quantity"},
      {"        price  Article single price"},
      {"        rabat  (-) for rabat, (+) for additional summ"},
      {"        dp     Decimal point"},
      {"        sg     Stock group"},
      {"        tg     Tax group"},
      {"        pay    Payment 1=TL, 2=PY1, 3=PY2, 4=PY3"},
      {""},
      {"Examples: VELMORAT 2;2;1;Quorvelantis"},
      {"          VELMORAT 1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2"},
      {"          VELMORAT 0;2;1;1;20;3"},
      {""},
      {VersionLine() + " - cash register driver", false},
  };
}

// The caller picks the line end, so the same table serves a console that wants CR LF and a stream
// that wants LF.
Text HelpText(std::string_view lineEnd) {
  // Each entry is one line without its line end. The commas matter: two literals with none between
  // them merge into a single line. A backslash is written twice in the source, so such a line
  // looks wider here than it prints. The sample commands stand in single quotes because a POSIX
  // shell would end the command at a bare ";". LongOptionNames() promises the order of this list,
  // so adding or moving an option concerns both.
  static constexpr std::string_view kLines[] = {
      "Usage: velmorat [OPTION]... COMMAND",
      "Send one command to the cash register on a serial port and wait until it",
      "is accepted. When it is not, the file KASA.ERR is left in the current",
      "directory.",
      "",
      "Commands (one argument; the rest of the arguments are joined with blanks):",
      "  1;port;cashNo;cod;dep;name;qty;price;rabat;dp;sg;tg;pay   an article line",
      "  2;port;cashNo;message                                      a text line",
      "  0;port;cashNo[;pay;sum;dp]                                 end the receipt",
      "Mode 3 is an article line of the second kind. Port 0 sends nothing.",
      "With no argument, or with \"?\", the register's usage screen is shown.",
      "",
      "Options (before the command; \"--\" ends them):",
      "  -d, --device PATH  the device of this run's port, over VELMORAT_COMn and",
      "                     the defaults (on Windows COMn or a \\\\.\\ path)",
      "  -n, --dry-run      parse, check and encode, then print the port, the device,",
      "                     the frame in hex and what it says; no device is opened",
      "                     and KASA.ERR is not written",
      "      --exit-status  the exit status tells the outcome (see below)",
      "      --trace FILE   append what the run does to FILE (as VELMORAT_TRACE)",
      "  -v, --verbose      the trace's lines on standard error as they happen",
      "      --list-ports   the serial devices of this machine and the ports named",
      "  -h, --help         this text",
      "  -V, --version      the version and the licence",
      "      --json         the outcome as one JSON line on standard output and",
      "                     nothing else there (not for -h, -V, --list-ports or the",
      "                     usage screen); its keys: docs/json.md",
      "",
      "Code page of the register:",
      "      --charset NAME the command line is UTF-8 and the register prints NAME:",
      "                     CP437, CP850, CP852, CP866, CP1250, CP1251, CP1252,",
      "                     ISO-8859-1, ISO-8859-2 or ISO-8859-5 (any case; also",
      "                     windows-1250, latin2 and the like); every rule counts",
      "                     the converted bytes, and a character NAME lacks, a",
      "                     combining mark or bytes that are not UTF-8 refuse it",
      "  VELMORAT_CHARSET   NAME when --charset is not given",
      "",
      "Environment:",
      "  VELMORAT_COMn         the device of port n (1 to 99); COM1 and COM2 have",
      "                        defaults",
      "  VELMORAT_TRACE        a file the run appends its trace to",
      "  VELMORAT_EXIT_STATUS  1: as --exit-status; 0 or empty: the default statuses",
      "  TERM                  \"dumb\": the usage screen does not clear the screen",
      "",
      "Network ports: a port's device may be socket://HOST:PORT (raw TCP) or",
      "rfc2217://HOST:PORT (the server's line set to 9600 8N1, DTR on, RTS off);",
      "HOST an address, [IPv6], or a name in /etc/hosts (on Windows, a name the",
      "system resolves). The server must send no banner and let one client in",
      "at a time.",
      "",
      "KASA.ERR exists after a run exactly when the register did not take the",
      "command as written: refused by the driver, or sent and not accepted.",
      "",
      "Exit status:                                        default  --exit-status",
      "  accepted, usage screen, nothing to send, --help   0        0",
      "  refused, nothing sent                             0        65",
      "  the device could not be opened or set up          0        69",
      "  sent, not accepted                                0        74",
      "  an error of the options                           2        2",
      "  KASA.ERR was owed and could not be written        1        1",
      "  ended by signal N before acceptance               128+N    128+N",
      "  the run could not start                           255      255",
      "Under --dry-run: 0 would be sent or nothing to do, 65 would be refused.",
      "",
      "Checking the wiring: velmorat [-d PATH] --check PORT",
      "  opens the device of PORT as a run would, with the same waits, tells on",
      "  standard error what it found, one step a line, and closes it again;",
      "  nothing is sent and KASA.ERR is left as it is. PORT is 1 to 99, or any",
      "  port from 1 with -d. Exit status, with or without --exit-status: 0 a run",
      "  could use the device, 69 it could not, 2 an error of the options (a",
      "  command after it, or --dry-run), 128+N ended by signal N.",
      "  On a network port it connects as a run does, waits out the settle time",
      "  (raw TCP) or the server's RFC 2217 confirmations, tells the address and",
      "  what the server confirmed, and closes the connection with a reset.",
      "",
      "Examples:",
      "  velmorat --dry-run '1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2'",
      "  velmorat -n '0;2;1;1;20;3'",
      "  velmorat-sim --count 1 --link /tmp/velmorat-register &",
      "  velmorat --device /tmp/velmorat-register '2;2;1;Hello'",
      "",
      "Ctrl-C and Ctrl-\\ neither end a run nor show anything: a run ends by itself,",
      "at most about 7 minutes after it starts.",
  };
  Text text;
  // An empty entry adds the line end alone, which gives the blank lines between the sections.
  for (const std::string_view line : kLines) {
    text += line;
    text += lineEnd;
  }
  return text;
}

}  // namespace velmorat
