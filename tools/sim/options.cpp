/*
 * Reads the simulator's command line and builds the texts for help, version and usage errors.
 * ParseOptions walks the arguments once from left to right, splits each into a name and perhaps a
 * value, and stores what it finds in a ParsedOptions that starts with the defaults. The first
 * error ends the walk; its text goes in the error field without the program name, which
 * OptionErrorLine adds. Rules that involve two options are checked after the walk, so they hold in
 * whatever order the options came.
 */
#include "tools/sim/options.h"

#include <algorithm>
#include <charconv>

#ifndef VELMORAT_VERSION
// Used when the build defines no version. A definition from the build must be a string literal,
// quotes included, because VersionText joins it to the literals beside it.
#define VELMORAT_VERSION "unknown"
#endif

namespace velmorat::sim {

namespace {

// Accepts a whole decimal number from 1 up to the largest long, with nothing around it.
// std::from_chars skips no blanks and takes no plus sign, so " 5" and "+5" are refused, as are
// "0", "-3" and the empty text.
std::optional<long> PositiveCount(std::string_view text) {
  long value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Different inputs fail different tests: "12x" parses as 12 but stops before the end, a number
  // too big for long sets the error code, and "0" parses but falls below 1.
  if (text.empty() || error != std::errc() || stop != end || value < 1) return std::nullopt;
  return value;
}

}  // namespace

// When error is set, options holds only what was read up to that point, so look at error first. An
// option with a value may be repeated and the later one replaces the earlier: "--count 2 --count
// 5" gives 5.
ParsedOptions ParseOptions(const std::vector<std::string_view>& arguments) {
  ParsedOptions parsed;
  auto& options = parsed.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    auto name = arguments[i];
    std::optional<std::string_view> inlineValue;
    // Only long options are split, and at the first '=', so "--link=/tmp/a=b" gives the name
    // --link and the value "/tmp/a=b". The chain below sees the bare name, so "--count=5" and
    // "--count 5" share one branch.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      inlineValue = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // A new option with a value has to be listed here as well as in the chain below. Left out
    // here, it would refuse "--name=value", and after "--name value" its argument would be read as
    // an option of its own.
    const bool wantsValue = name == "--answer" || name == "--count" || name == "--link" ||
                            name == "--device" || name == "--baud" || name == "--telnet" ||
                            name == "--log";
    if (!wantsValue && inlineValue) {
      parsed.error = "option '" + std::string(name) + "' doesn't allow an argument";
      return parsed;
    }
    std::string_view value;
    if (wantsValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        // Moving i on keeps the loop from reading the value again as an option: for "--count 3
        // --json" i goes from 0 to 1 and the next round starts at 2. The argument is taken
        // whatever it looks like, so "--link --json" makes "--json" the path.
        value = arguments[++i];
      } else {
        parsed.error = "option '" + std::string(name) + "' requires an argument";
        return parsed;
      }
    }
    // Help and version only set a flag and the walk goes on, so "--help --nope" returns with both
    // help and error set; the caller decides which comes first.
    if (name == "--help" || name == "-h") {
      parsed.help = true;
    } else if (name == "--version" || name == "-V") {
      parsed.version = true;
    } else if (name == "--pace") {
      // An explicit rate wins on either side of --pace: "--baud 1200 --pace" finds baud set and
      // leaves 1200, and "--pace --baud 1200" overwrites 9600. With neither option baud stays
      // empty.
      if (!options.baud) options.baud = kPaceBaud;
    } else if (name == "--baud") {
      options.baud = PositiveCount(value);
      if (!options.baud) {
        parsed.error =
            "--baud wants a whole number of 1 or more, not \"" + std::string(value) + "\"";
        return parsed;
      }
    } else if (name == "--json") {
      options.json = true;
    } else if (name == "--hex") {
      options.hex = true;
    } else if (name == "--answer") {
      // The error text from the script parser gets the option's name in front. A script that
      // parses replaces the default single ESC step as a whole.
      auto script = ParseAnswerScript(value);
      if (!script.script) {
        parsed.error = "--answer " + script.error;
        return parsed;
      }
      options.script = *script.script;
    } else if (name == "--count") {
      options.count = PositiveCount(value);
      if (!options.count) {
        parsed.error =
            "--count wants a whole number of 1 or more, not \"" + std::string(value) + "\"";
        return parsed;
      }
    } else if (name == "--link") {
      // An empty string in SimOptions stands for an option that was not given, so an empty path
      // can't be stored. Without this refusal "--link=" would pass as if no link had been asked
      // for. The same holds for --device, --log and --telnet.
      if (value.empty()) {
        parsed.error = "--link wants a path";
        return parsed;
      }
      options.link = std::string(value);
    } else if (name == "--device") {
      if (value.empty()) {
        parsed.error = "--device wants a path";
        return parsed;
      }
      options.device = std::string(value);
    } else if (name == "--log") {
      if (value.empty()) {
        parsed.error = "--log wants a path";
        return parsed;
      }
      options.log = std::string(value);
    } else if (name == "--telnet") {
      if (value.empty()) {
        parsed.error = "--telnet wants a socket path";
        return parsed;
      }
      options.telnet = std::string(value);
    } else {
      // No value was taken in this branch, so arguments[i] is still the argument as typed.
      // Whatever begins with '-' counts as an option, including a lone "-", "--" and a cluster
      // such as "-hV"; the rest, even an empty argument, is an operand, and the command takes
      // none.
      parsed.error = name.starts_with("-")
                         ? "unrecognized option '" + std::string(arguments[i]) + "'"
                         : "extra operand '" + std::string(arguments[i]) + "'";
      return parsed;
    }
  }
  // This waits for the end of the loop because either option may come first.
  if (!options.device.empty() && !options.telnet.empty()) {
    parsed.error = "--device and --telnet each name the line: give one of them";
    return parsed;
  }
  const auto& steps = options.script.steps;
  // One break step anywhere in the script is enough, even one behind steps that a small --count
  // would never reach.
  const bool breaks = std::any_of(steps.begin(), steps.end(), [](const ScriptStep& step) {
    return step.kind == StepKind::kBreak;
  });
  // With both paths empty the line is a pseudo-terminal, so the script could not be carried out.
  // The conflict is reported here as a usage error and not when the step comes up.
  if (breaks && options.device.empty() && options.telnet.empty()) {
    parsed.error = "--answer break needs --device or --telnet: a pseudo-terminal carries no break";
    return parsed;
  }
  return parsed;
}

std::string VersionText() {
  return "velmorat-sim " VELMORAT_VERSION
         "\nCopyright (c) 2026 The velmorat developers"
         "\nReleased under the MIT licence: free to use, copy, change and share."
         "\nThere is NO WARRANTY, to the extent permitted by law.\n";
}

// The error is placed in the line as it is, so it should bring no line end or closing punctuation
// of its own.
std::string OptionErrorLine(std::string_view error) {
  return "velmorat-sim: " + std::string(error) + "; try 'velmorat-sim --help'\n";
}

std::string HelpText() {
  // In a raw literal quotes and backslashes are printed as typed, and so would be a comment placed
  // inside. Facts repeated here by hand must follow the code: the default script, the 9600 baud of
  // --pace, the option names and the layouts built in report.cpp. The 87.5 ms come from 82 + 1 + 1
  // = 84 bytes of ten bits, 840 bits at 9600 a second.
  return R"(Usage: velmorat-sim [OPTION]...
Play the cash register on a serial line for the velmorat driver: open a
pseudo-terminal pair, print the device the driver should use, read every
transmission the driver sends (the bytes up to a CR; 1024 bytes without a
CR also make one), check and decode it as the register would, write one
line about it and answer as the script says.

Options:
      --answer SCRIPT  how to answer successive transmissions (default: esc).
                       SCRIPT is a comma-separated list of steps, used in
                       order; the last step repeats for as long as
                       transmissions come:
                         esc        ESC to one transmission
                         nak:N      NAK to N transmissions, then ESC to the
                                    next one: N + 1 transmissions in all
                         bad        to one transmission: NAK when it does
                                    not check out (ETX, length, checksum,
                                    command byte or body layout), ESC
                                    otherwise
                         silent     no answer to one transmission
                         delay:MS   ESC to one transmission, MS milliseconds
                                    after it arrived
                         burst:HEX  to one transmission, the bytes HEX (two
                                    hex digits a byte, 1 to 64 bytes) in one
                                    go: "burst:151B" is NAK and ESC together
                         break      to one transmission, a break on the line
                                    and no byte (needs --device or --telnet)
                         break:HEX  a break, then the bytes HEX: "break:1B"
                                    is a break, then ESC
                       The driver sends its frame again after each NAK, and
                       each of these resends counts as a transmission of its
                       own: "nak:2" NAKs the first and the second transmission
                       and accepts the third, so one driver run sends three
                       times. A last step nak:N repeats as a whole: every
                       command is refused N times, then accepted.
                       "nak:7" makes a driver give up. "silent,esc" ignores
                       the first transmission.
      --json           one JSON object per line instead of the journal
      --hex            append the raw bytes in hex to each journal line
      --count N        end after answering the Nth transmission
      --link PATH      also make PATH a symbolic link to the served device
                       (for example /tmp/com2), removed at the end; an
                       existing symbolic link there is replaced, any other
                       file is kept and the simulator does not start
      --device PATH    serve a real serial device at 9600 8N1, raw, no flow
                       control (a null-modem cable) instead of a
                       pseudo-terminal
      --telnet PATH    serve a virtual machine's serial port: connect to the
                       Unix-domain socket PATH where it listens as a telnet
                       server (QEMU: -chardev socket,path=PATH,server=on,
                       wait=off,telnet=on), waiting up to 10 s for it; a
                       0xFF answer byte goes out doubled, a break as a
                       telnet BREAK, and the server's close ends the
                       simulator as SIGTERM does
      --pace           play the wire at 9600 baud: take the driver's bytes
                       no faster than the line carries them (ten bits a
                       byte), answer only once the whole transmission and
                       its CR have arrived, and let the answer take its own
                       byte time; an article (82 bytes, CR, ESC) then takes
                       87.5 ms
      --baud N         the same at N baud (it sets the pace of the simulated
                       wire, not the speed of a --device line)
      --log FILE       write every event on the line to FILE as it happens,
                       one JSON object per line (see "Event log" below); a
                       FIFO there is waited for until someone reads it
  -h, --help           this text
  -V, --version        the version and the licence

Output (standard output, flushed line by line):
  The first line names the device the driver should use:
    velmorat-sim: serving /dev/pts/N
  then one journal line per transmission, numbered from 1; for example
  (each one line, wrapped here where it is longer than the screen):
    #1 article cash 1 code "133" dep 22 "COCA COLA" qty 5.000 price 2.25
       tax 1 stock 1 surcharge 10.50 pay PY1, qty x price 11.25 -> ESC;
       accepted qty x price 11.25
    #2 text cash 1 "QUORVELANTIS" -> ESC
    #3 closing cash 1 pay TL sum 20.00 -> ESC; accepted qty x price 11.25
    #4 closing cash 1 -> ESC; accepted qty x price 0.00
    #5 empty command -> ESC
    #6 malformed: checksum pair says 0x9F, bytes give 0x9E -> NAK
  and, when it ends, one summary line:
    velmorat-sim: 6 transmissions: 5 ESC, 1 NAK, 0 silent, 1 malformed;
       accepted 1 article line (qty x price 11.25), 1 text line, 2 closings
       (payments 20.00), 1 empty command
  Texts lose their padding blanks. Amounts are shown as money: price and
  sum with as many decimals as the frame's decimal-point field gives them
  (one fewer than its value), the quantity field in thousandths and the
  discount field in hundredths (a "-" in that field is a surcharge). Where
  the decimal point cannot be placed (a field of 0, more than 19, or groups
  that leave it open) the amount is shown as received, with the field
  beside it. "qty x price" is the exact product of the two, nothing
  rounded; how the register rounds it and applies the discount field is
  its own business. "accepted qty x price" after the answer is the sum of
  those products over the article lines answered with ESC since the last
  accepted closing; beside a closing it is the sum of the receipt that
  closing ends, next to its payment. Groups that can be read more than one
  way are shown as ambiguous with every reading.

  With --json the first line is {"serving":"/dev/pts/N","link":null} and
  each transmission gives one object:
    n         number of the transmission, from 1
    raw       its bytes in hex, CR not included
    bytes     its length
    etx, length {stated, ok}, checksum {stated, computed, ok}
              the frame checks (stated values are null when the pair is no
              nibble pair)
    ok        true when the frame checks out and its body fits its layout
    problem   null, or why the register refuses it
    command   "empty", "text", "closing", "article" or null
    fields    the decoded body, null when not decoded:
              text:    cash, message
              closing: cash, payment_part, and with a payment part
                       selector, pay, pay_name, sum, dp, dp_hex
              article: mode (1, 3 or null), selector, pay, pay_name, cash,
                       code, dep, name, price, qty, groups, tax_group,
                       stock_group, dp (null when ambiguous), ambiguous,
                       readings, discount
              Amounts are texts as received ("225", "5000", "-1050");
              "amounts" adds them as money: article qty, price, discount
              and qty_x_price, closing sum (null where the point cannot
              be placed)
    answer    "ESC", "NAK" or "silent"
    delay_ms  how long after the transmission the answer goes out
    receipt   articles and closings: accepted_lines, qty_x_price (their
              sum) and unknown (lines without a placed price); else null
  and the last line is {"summary":{...}} with the same counts as the
  journal's summary.

Event log (--log FILE), flushed event by event; "at" is the moment on the
monotonic clock (CLOCK_MONOTONIC, seconds):
    {"event":"serving","path":"/dev/pts/N","at":S}
  once the line is set up;
    {"event":"transmission","n":N,"frame":"HEX","bytes":B,"whole":W,
     "answer":"ESC","esc":E,"at":S}
  for each transmission, once its last byte has arrived: its bytes in hex
  (CR not included), whether it is a whole frame that checks out, the
  answer the script gives it, and whether that answer is ESC as the driver
  reads it (the first ESC or NAK byte of the answer is ESC);
    {"event":"answer","n":N,"byte":"1B","at":S}
  for each answer byte written, right after it went out, and the
  transmission it answers; and at the end
    {"event":"end","waiting":"HEX","at":S}
  with the bytes that came after the last CR.

The simulator ends after --count transmissions, on Ctrl-C (SIGINT) or
SIGTERM, with its summary line; the --link is removed in every case.

Exit status:
  0  a normal end, --help, --version
  1  the line cannot be set up
  2  an error of the options
)";
}

}  // namespace velmorat::sim
