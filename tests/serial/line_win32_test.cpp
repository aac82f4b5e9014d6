// The pure parts of the Windows line: device names, the register's port
// settings and the marks that its input is handed over in. The line itself
// is tested end to end from Linux, against wine (tests/windows/).
#include "serial/line_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "serial/line_marks.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

TEST(Win32DevicePath, PortNamesGetTheDevicePrefixAndPathsStayAsTheyAre) {
  struct Case {
    std::string device;
    std::string path;
  };
  // In the source each backslash is doubled, so COM12 is expected to become \\.\COM12. Windows
  // opens ports from COM10 on only by that prefix. A name that already starts with two backslashes
  // gets no second prefix, and com2 at the end of a path is not taken for a port name.
  const std::vector<Case> cases = {
      {"COM1", "\\\\.\\COM1"},
      {"COM12", "\\\\.\\COM12"},
      {"\\\\.\\COM3", "\\\\.\\COM3"},
      {"\\\\?\\usb#vid_0403", "\\\\?\\usb#vid_0403"},
      {"C:\\ports\\com2", "C:\\ports\\com2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Win32DevicePath(c.device), c.path) << c.device;
}

// Windows says "access denied" of a port that another program has open:
// the open waits for it. Only a port that is not there is worth trying
// again after; anything else ends the run at once.
TEST(OpenRefusal, AccessDeniedIsAPortInUse) {
  struct Case {
    DWORD error;
    bool inUse;
    // Not looked at in the rows with inUse set, which leave the loop body early.
    bool transient;
  };
  const Case cases[] = {
      {ERROR_ACCESS_DENIED, true, false},  {ERROR_SHARING_VIOLATION, true, false},
      {ERROR_FILE_NOT_FOUND, false, true}, {ERROR_PATH_NOT_FOUND, false, true},
      {ERROR_INVALID_NAME, false, false},  {ERROR_GEN_FAILURE, false, false},
      {ERROR_NOT_SUPPORTED, false, false},
  };
  for (const Case& c : cases) {
    // The result has three outcomes: the value false for a port in use, a transient problem for a
    // port that is not there, and a lasting problem for the rest.
    const Result<bool> refusal = OpenRefusal("COM7", c.error);
    if (c.inUse) {
      ASSERT_TRUE(refusal.ok()) << c.error;
      EXPECT_FALSE(*refusal) << c.error;
      continue;
    }
    ASSERT_FALSE(refusal.ok()) << c.error;
    EXPECT_EQ(refusal.problem().failure, failures::kDeviceUnavailable) << c.error;
    // A search backwards from position 0 can match only at the start, so the detail has to begin
    // with the device name.
    EXPECT_EQ(refusal.problem().detail.rfind("COM7: ", 0), 0u) << refusal.problem().detail;
    EXPECT_EQ(refusal.problem().transient, c.transient) << c.error;
  }
}

// What the channel makes of one look at the port.
std::vector<ReceivedByte> Decoded(std::string_view bytes, bool damaged) {
  // A round trip: MarkedInput puts the raw bytes into the marked form and DecodeMarks takes them
  // out again, starting outside a mark. A look has to end outside one too, or the first bytes of
  // the next look would be read as the rest of this one's mark.
  const DecodedInput decoded = DecodeMarks(MarkState::kPlain, MarkedInput(bytes, damaged));
  EXPECT_EQ(decoded.next, MarkState::kPlain) << "a look must not end inside a mark";
  return decoded.bytes;
}

TEST(MarkedInput, TheChannelDecodesEveryByteValueAsItCame) {
  std::string every;
  for (int value = 0; value < 256; ++value) every += static_cast<char>(value);
  const std::vector<ReceivedByte> bytes = Decoded(every, false);
  // The sizes are compared first, so that a byte lost or doubled shows as such and not as a shift
  // of all the values after it.
  ASSERT_EQ(bytes.size(), every.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(bytes[i], (ReceivedByte{static_cast<unsigned char>(i), false})) << i;
  }
}

TEST(MarkedInput, ADamagedLookMarksEveryByteAndSetsBitSeven) {
  struct Case {
    std::string look;
    std::vector<ReceivedByte> decoded;
  };
  // Setting bit seven adds 0x80: 0x1B becomes 0x9B, 0x15 becomes 0x95 and 0x00 becomes 0x80, while
  // 0xFF has the bit already. The s suffix keeps the zero byte, which a plain literal would take
  // for the end of the string.
  const std::vector<Case> cases = {
      {"\x1b", {{0x9B, true}}},  // a damaged ESC accepts nothing
      {"\x15", {{0x95, true}}},
      {"\0"s, {{0x80, true}}},  // the zero byte of a break
      {"\xFF\x1b", {{0xFF, true}, {0x9B, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.look, true), c.decoded);
  EXPECT_TRUE(Decoded("", true).empty());
}

TEST(RegisterLineSettings, AreSetFromAnySettingsTheLastProgramLeft) {
  DCB leftOver{};
  leftOver.DCBlength = sizeof(DCB);
  leftOver.BaudRate = CBR_115200;
  leftOver.ByteSize = 7;
  leftOver.Parity = EVENPARITY;
  leftOver.StopBits = TWOSTOPBITS;
  leftOver.fParity = TRUE;
  leftOver.fOutxCtsFlow = TRUE;
  leftOver.fOutxDsrFlow = TRUE;
  leftOver.fDsrSensitivity = TRUE;
  leftOver.fOutX = TRUE;
  leftOver.fInX = TRUE;
  leftOver.fNull = TRUE;
  leftOver.fErrorChar = TRUE;
  leftOver.fAbortOnError = TRUE;
  leftOver.fDtrControl = DTR_CONTROL_HANDSHAKE;
  leftOver.fRtsControl = RTS_CONTROL_HANDSHAKE;
  const DCB settings = RegisterLineSettings(leftOver);
  EXPECT_EQ(settings.BaudRate, static_cast<DWORD>(CBR_9600));
  EXPECT_EQ(settings.ByteSize, 8);
  EXPECT_EQ(settings.Parity, NOPARITY);
  EXPECT_EQ(settings.StopBits, ONESTOPBIT);
  EXPECT_TRUE(settings.fBinary);
  EXPECT_EQ(settings.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(settings.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  EXPECT_FALSE(settings.fAbortOnError);
  EXPECT_FALSE(settings.fErrorChar);
  // The flow control flags and null stripping have no expectation of their own above; this check
  // covers them, as the next test shows field by field.
  EXPECT_TRUE(RegisterSettingsHold(settings, true));
}

TEST(RegisterSettingsHold, AnyFlowControlOrOtherFramingIsRefused) {
  const DCB good = RegisterLineSettings(DCB{});
  struct Case {
    const char* what;
    // Changes one field of settings that hold, so that a refusal can come from that field alone.
    void (*spoil)(DCB&);
  };
  const std::vector<Case> cases = {
      {"speed", [](DCB& d) { d.BaudRate = CBR_4800; }},
      {"data bits", [](DCB& d) { d.ByteSize = 7; }},
      {"parity", [](DCB& d) { d.Parity = ODDPARITY; }},
      {"stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }},
      {"CTS", [](DCB& d) { d.fOutxCtsFlow = TRUE; }},
      {"DSR", [](DCB& d) { d.fOutxDsrFlow = TRUE; }},
      {"DSR sensitivity", [](DCB& d) { d.fDsrSensitivity = TRUE; }},
      {"XON/XOFF out", [](DCB& d) { d.fOutX = TRUE; }},
      {"XON/XOFF in", [](DCB& d) { d.fInX = TRUE; }},
      {"null stripping", [](DCB& d) { d.fNull = TRUE; }},
  };
  for (const Case& c : cases) {
    DCB spoilt = good;
    c.spoil(spoilt);
    EXPECT_FALSE(RegisterSettingsHold(spoilt, true)) << c.what;
    // Whether the port has modem lines makes no difference to these fields; only RTS, in the next
    // test, depends on it.
    EXPECT_FALSE(RegisterSettingsHold(spoilt, false)) << c.what;
  }
}

TEST(RegisterSettingsHold, RtsCountsOnlyOnAPortWithModemLines) {
  DCB rtsUp = RegisterLineSettings(DCB{});
  rtsUp.fRtsControl = RTS_CONTROL_ENABLE;
  EXPECT_FALSE(RegisterSettingsHold(rtsUp, true));
  EXPECT_TRUE(RegisterSettingsHold(rtsUp, false));
}

}  // namespace
}  // namespace velmorat
