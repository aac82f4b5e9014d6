// The register's two answers, and the frames whose bytes several test
// programs check, written out byte by byte as they travel on the wire. They
// are written here by hand rather than built by the driver's encoders, so
// that a test comparing against them catches a fault in those encoders.
#pragma once

#include <string>

namespace velmorat::testing {

inline constexpr char kEsc = '\x1b';  // the register took the frame
inline constexpr char kNak = '\x15';  // the register asks for the frame again
// The same answers as text, to send or compare whole.
inline const std::string kEscAnswer(1, kEsc);
inline const std::string kNakAnswer(1, kNak);

// A text line on cash register 1: the message cut or padded to its 22
// characters and sent reversed.
inline constexpr char kTextLineCommand[] = "2;2;1;Quorvelantis";
inline const std::string kTextLineFrame =
    "\x02\xFE"
    "1000" +
    std::string(10, ' ') +
    "SITNALEVROUQ"
    "12"
    "9?"
    "\x03";

// An article on cash register 1: code 133, department 22, "COCA COLA",
// 5 at 2.25 with a 10.50 rabat. 82 bytes.
inline constexpr char kArticleCommand[] = "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2";
inline const std::string kArticleFrame =
    "\x02\xBF"
    "1000"
    "331          "
    "0000"
    "22"
    "               ALOC ACOC"
    "52200000"
    "0005000000"
    "11013"
    "0501-"
    "25>9"
    "\x03";

// A closing of cash register 1 with a payment of 20.00.
inline constexpr char kPaidClosingCommand[] = "0;2;1;1;20;3";
inline const std::string kPaidClosingFrame =
    "\x04"
    "1000"
    "\xAF"
    "0002000000"
    "3"
    "61"
    "<9"
    "\x03";

}  // namespace velmorat::testing
