// The register's reading of one transmission: the bytes the driver sent up to
// (not including) the CR. First the frame checks a register makes before it
// looks at a body (ETX, length pair, checksum pair); then, only for a frame
// that passes them, the body by its command byte.
//
// The decoder works from the wire layout alone and never guesses: a body that
// does not fit its layout is reported as malformed with the reason, and the
// article's variable-width hex groups are reported as ambiguous when more
// than one reading fits.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmorat::sim {

inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kNak = 0x15;
inline constexpr unsigned char kCr = 0x0D;

struct FrameCheck {
  std::size_t size = 0;                 // bytes of the transmission, CR not counted
  bool longEnough = false;              // room for length pair, checksum pair and ETX
  bool etxOk = false;                   // last byte is ETX
  std::optional<int> statedLength;      // the length pair, if it is a nibble pair
  bool lengthOk = false;                // ... and it equals `size`
  std::optional<int> statedChecksum;    // the checksum pair, if it is a nibble pair
  std::optional<int> computedChecksum;  // XOR of body and length pair
  bool checksumOk = false;

  bool Passed() const { return longEnough && etxOk && lengthOk && checksumOk; }
};

enum class Command { kNotDecoded, kEmpty, kTextLine, kClosing, kArticle };

// Payment as the register names it: 1 TL, 2 PY1, 3 PY2, 4 PY3.
struct Payment {
  unsigned char selector = 0;
  int pay = 0;
  int mode = 0;  // article selectors tell mode 1 from mode 3; 0 for a closing
};

std::string PaymentName(int pay);

struct TextLine {
  int cash = 0;
  std::string message;  // padding blanks at the end removed
};

struct Closing {
  int cash = 0;
  bool hasPaymentPart = false;
  std::optional<Payment> payment;  // the selector byte is optional even then
  std::string sum;                 // amount text, e.g. "2000", "12.5", "-.5"
  std::string decimalPointHex;     // as sent: the decimal-point field in hex
  int decimalPoint = 0;
};

// One reading of the article's hex groups: tax group, stock group and
// decimal-point field, each as sent in upper-case hex.
struct GroupReading {
  std::string taxGroup;
  std::string stockGroup;
  std::string decimalPoint;
};

struct Article {
  std::optional<Payment> payment;
  int cash = 0;
  std::string code;  // padding blanks in front removed
  int department = 0;
  std::string name;   // padding blanks at the end removed
  std::string price;  // amount texts, leading padding removed
  std::string quantity;
  std::string groupsField;                  // the hex groups as sent, "0" "1" included
  std::vector<GroupReading> groupReadings;  // exactly one unless ambiguous
  std::string discount;
};

struct Decoded {
  std::string raw;
  FrameCheck check;
  Command command = Command::kNotDecoded;
  std::string problem;  // empty for a frame that checks out and fits its layout
  std::variant<std::monostate, TextLine, Closing, Article> body;

  bool ChecksOut() const { return problem.empty(); }
};

FrameCheck CheckFrame(std::string_view transmission);

// The register's view of one transmission (CR excluded).
Decoded DecodeTransmission(std::string_view transmission);

// Reading of a fixed-width amount field as sent (reversed, "0"-padded):
// the amount text without the padding, or nothing when the field holds
// anything an amount field cannot.
std::optional<std::string> DecodeAmountField(std::string_view field);

// All readings of tax group, stock group, "0", "1" and decimal-point field
// that fit `field`; hex groups have 1 to 4 digits and no leading zero.
std::vector<GroupReading> ReadGroups(std::string_view field);

// Value of an upper-case hex text of 1 to 4 digits.
int HexValue(std::string_view hex);

}  // namespace velmorat::sim
