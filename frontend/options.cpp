#include "frontend/options.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "charset/charset.h"

namespace velmorat {

namespace {

constexpr std::string_view kTryHelp = "; try 'velmorat --help'";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsOption(std::string_view argument) {
  if (argument.size() >= 3 && argument[0] == '-' && argument[1] == '-') {
    return IsLetter(argument[2]);
  }
  return argument.size() >= 2 && argument[0] == '-' && IsLetter(argument[1]);
}

// An argument as a message shows it: control bytes and bytes past ASCII as
// \xHH, so that a stray byte cannot disturb the caller's terminal.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

enum class Takes { kNothing, kValue };

struct OptionName {
  char letter;  // 0: long name only
  std::string_view name;
  Takes takes;
  std::string_view valueName;
};

constexpr OptionName kOptions[] = {
    {'h', "help", Takes::kNothing, ""},      {'V', "version", Takes::kNothing, ""},
    {'d', "device", Takes::kValue, "PATH"},  {'n', "dry-run", Takes::kNothing, ""},
    {0, "exit-status", Takes::kNothing, ""}, {0, "trace", Takes::kValue, "FILE"},
    {'v', "verbose", Takes::kNothing, ""},   {0, "list-ports", Takes::kNothing, ""},
    {0, "charset", Takes::kValue, "NAME"},   {0, "check", Takes::kValue, "PORT"},
    {0, "json", Takes::kNothing, ""},
};

const OptionName* ByName(std::string_view name) {
  for (const OptionName& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const OptionName* ByLetter(char letter) {
  for (const OptionName& option : kOptions) {
    if (option.letter != 0 && option.letter == letter) return &option;
  }
  return nullptr;
}

// A word after the command that the caller can only have meant as an
// option: "--" and a letter, "-" and nothing but the short options'
// letters, or -d with a device attached. A word that holds ";" is always
// the command's, and every other word ("-Extra", "-5%", "-diet", "-") is
// joined into it as it always was.
bool ReadsAsOption(std::string_view word) {
  if (word.find(';') != std::string_view::npos) return false;
  if (word.size() >= 3 && word.starts_with("--")) return IsLetter(word[2]);
  if (word.size() < 2 || word[0] != '-') return false;
  if (word == "-d" || word.starts_with("-d/") || word.starts_with("-d.") ||
      word.starts_with("-d\\")) {
    return true;
  }
  for (const char letter : word.substr(1)) {
    if (ByLetter(letter) == nullptr) return false;
  }
  return true;
}

class OptionsReader {
 public:
  explicit OptionsReader(std::span<const std::string_view> arguments) : arguments_(arguments) {
    for (const std::string_view argument : arguments) {
      if (argument.find(';') != std::string_view::npos) commandGiven_ = true;
    }
  }

  OptionsReading Read() {
    std::size_t i = 0;
    while (i < arguments_.size()) {
      const std::string_view argument = arguments_[i];
      if (argument == "--") {
        ++i;
        break;
      }
      if (!IsOption(argument)) break;
      ++i;
      if (argument[1] == '-') {
        ReadLong(argument.substr(2), i);
      } else {
        ReadShort(argument.substr(1), i);
      }
    }
    options_.command.assign(arguments_.begin() + static_cast<std::ptrdiff_t>(i), arguments_.end());
    if (!error_ && options_.question != ProgramQuestion::kNone && !options_.command.empty()) {
      KeepFirstError(std::string(QuestionOption()) + " takes no command, yet \"" +
                     Shown(options_.command.front()) + "\" follows it");
    }
    // An option typed after the command would otherwise be joined into it
    // and sent: a trailing --dry-run would ring up a real sale. It is not
    // taken either (a --dry-run there asks for nothing), so the command
    // given is not carried out and its record is owed.
    for (std::size_t k = 1; k < options_.command.size(); ++k) {
      if (ReadsAsOption(options_.command[k])) {
        // Appended one by one: g++ -O3 takes "'" + std::string&& for an
        // overlapping copy.
        std::string message(1, '\'');
        message += Shown(options_.command[k]);
        message += "' after the command: options come before the command";
        KeepFirstError(std::move(message));
        break;
      }
    }
    if (error_) {
      error_->commandGiven = commandGiven_;
      error_->dryRun = options_.dryRun;
      error_->json = options_.json;
      return *error_;
    }
    return options_;
  }

 private:
  std::string_view QuestionOption() const {
    switch (options_.question) {
      case ProgramQuestion::kHelp:
        return "--help";
      case ProgramQuestion::kVersion:
        return "--version";
      case ProgramQuestion::kListPorts:
        return "--list-ports";
      case ProgramQuestion::kNone:
        break;
    }
    return "";
  }

  // Only the first error is told; the reading goes on so that a dry run
  // asked for after it is still known.
  void KeepFirstError(std::string message) {
    if (!error_) error_ = OptionsError{message + std::string(kTryHelp)};
  }

  // "--name", "--name=value", or "--name value".
  void ReadLong(std::string_view text, std::size_t& next) {
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const OptionName* option = ByName(name);
    if (option == nullptr) {
      KeepFirstError("unrecognized option '--" + Shown(name) + "'");
      return;
    }
    if (option->takes == Takes::kNothing) {
      if (equals != std::string_view::npos) {
        KeepFirstError("option '--" + std::string(name) + "' doesn't allow an argument");
        return;
      }
      Take(*option, {});
      return;
    }
    if (equals != std::string_view::npos) {
      Take(*option, text.substr(equals + 1));
    } else if (next < arguments_.size()) {
      Take(*option, arguments_[next++]);
    } else {
      Take(*option, std::nullopt);
    }
  }

  // "-nv", "-d PATH", "-dPATH".
  void ReadShort(std::string_view letters, std::size_t& next) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const OptionName* option = ByLetter(letters[k]);
      if (option == nullptr) {
        KeepFirstError("invalid option -- '" + Shown(letters.substr(k, 1)) + "'");
        continue;
      }
      if (option->takes == Takes::kNothing) {
        Take(*option, {});
        continue;
      }
      if (k + 1 < letters.size()) {
        Take(*option, letters.substr(k + 1));
      } else if (next < arguments_.size()) {
        Take(*option, arguments_[next++]);
      } else {
        Take(*option, std::nullopt);
      }
      return;
    }
  }

  void Take(const OptionName& option, std::optional<std::string_view> value) {
    if (option.takes == Takes::kValue) {
      const std::string named = "--" + std::string(option.name);
      if (!value || value->empty()) {
        KeepFirstError("option '" + named + "' requires an argument (" +
                       std::string(option.valueName) + ")");
        return;
      }
      if (value->find(';') != std::string_view::npos) {
        // "-d 2;2;1;Hello" forgot the device: the command must not be
        // taken for one.
        KeepFirstError("the value of " + named + " holds a \";\" (\"" + Shown(*value) +
                       "\" is a command, not a " + std::string(option.valueName) + ")");
        return;
      }
    }
    const std::string_view name = option.name;
    if (name == "help" || name == "version" || name == "list-ports") {
      // The first question asked is the one answered.
      if (options_.question == ProgramQuestion::kNone) {
        options_.question = name == "help"      ? ProgramQuestion::kHelp
                            : name == "version" ? ProgramQuestion::kVersion
                                                : ProgramQuestion::kListPorts;
      }
    } else if (name == "device") {
      options_.device = std::string(*value);
    } else if (name == "trace") {
      options_.traceFile = std::string(*value);
    } else if (name == "dry-run") {
      options_.dryRun = true;
    } else if (name == "exit-status") {
      options_.exitStatusTellsOutcome = true;
    } else if (name == "verbose") {
      options_.verbose = true;
    } else if (name == "charset") {
      // Sending the bytes unconverted would print garbage on a fiscal receipt.
      if (const std::optional<CodePage> page = FindCodePage(*value)) {
        options_.charset = std::string(page->name);
      } else {
        KeepFirstError("option --charset names no code page this driver knows (\"" + Shown(*value) +
                       "\")");
      }
    } else if (name == "check") {
      options_.checkPort = std::string(*value);
    } else if (name == "json") {
      // Only a --json read before the first error asks for that error in JSON.
      if (!error_) options_.json = true;
    }
  }

  std::span<const std::string_view> arguments_;
  bool commandGiven_ = false;
  Options options_;
  std::optional<OptionsError> error_;
};

}  // namespace

OptionsReading ReadOptions(std::span<const std::string_view> arguments) {
  return OptionsReader(arguments).Read();
}

std::vector<std::string_view> LongOptionNames() {
  std::vector<std::string_view> names;
  for (const OptionName& option : kOptions) names.push_back(option.name);
  return names;
}

}  // namespace velmorat
