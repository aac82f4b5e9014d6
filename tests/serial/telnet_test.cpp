// The client's side of a com-port Telnet session, on the bytes servers send.
#include "serial/telnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmorat {
namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// IAC SB COM-PORT-OPTION command value... IAC SE, the value already escaped.
std::string ComPort(unsigned char command, std::string value) {
  // The caller doubles any 0xFF in the value. 9727 baud is 0x25FF, so its last byte goes in as
  // 0xFF 0xFF; a single one would be read as the start of a command.
  return Bytes({0xFF, 0xFA, 0x2C, command}) + value + Bytes({0xFF, 0xF0});
}

// WILL BINARY, DO BINARY, WILL COM-PORT-OPTION. These strings are built in the order they stand
// in, so one made from others, as kClientAnswers is from kSettings and kPurge, has to come after
// them.
const std::string kOpening = Bytes({0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C});
const std::string kDoComPort = Bytes({0xFF, 0xFD, 0x2C});
// 9600 baud is 0x2580, four bytes with the high one first. Command 5 goes out three times: no flow
// control (1), DTR on (8), RTS off (12). The last command asks for line-state reports, its mask
// 0x1E = 0x02 + 0x04 + 0x08 + 0x10 for overrun, parity error, framing error and break.
const std::string kSettings = ComPort(1, Bytes({0x00, 0x00, 0x25, 0x80})) + ComPort(2, Bytes({8})) +
                              ComPort(3, Bytes({1})) + ComPort(4, Bytes({1})) +
                              ComPort(5, Bytes({1})) + ComPort(5, Bytes({8})) +
                              ComPort(5, Bytes({12})) + ComPort(10, Bytes({0x1E}));
const std::string kPurge = ComPort(12, Bytes({3}));
// A server answers with the command number plus 100. Five answers stand against eight settings,
// since those on DTR, RTS and the line-state mask are not waited for. With DO COM-PORT-OPTION
// before them and the purge after them they make up the 7 confirmations of a new session.
const std::string kConfirmations = ComPort(101, Bytes({0x00, 0x00, 0x25, 0x80})) +
                                   ComPort(102, Bytes({8})) + ComPort(103, Bytes({1})) +
                                   ComPort(104, Bytes({1})) + ComPort(105, Bytes({1}));
const std::string kPurged = ComPort(112, Bytes({3}));

// What a network serial server (ser2net 4.3, telnet(rfc2217) accepter) sent
// to a client that sent kOpening, the settings and the purge, and then the
// register's ESC, a literal FF and NAK: its own offers first, DO
// COM-PORT-OPTION among them, a modem state, a line state, one answer for
// each setting (one SET-CONTROL answer only: the flow control's), the purge.
const std::string kServerOffers =
    Bytes({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
           0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C});
// The commands stand in hex here: 0x6B is 107 and 0x6A is 106, the two state reports, 0x65 to 0x69
// are 101 to 105, and 0x70 is 112. The register's bytes follow the purge answer; before it they
// would be dropped.
const std::string kServerRecorded =
    kServerOffers + Bytes({0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0}) +
    Bytes({0xFF, 0xFA, 0x2C, 0x6A, 0x00, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x65, 0x00,
           0x00, 0x25, 0x80, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF, 0xF0,
           0xFF, 0xFA, 0x2C, 0x67, 0x01, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x68, 0x01,
           0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x69, 0x01, 0xFF, 0xF0}) +
    Bytes({0xFF, 0xFA, 0x2C, 0x70, 0x03, 0xFF, 0xF0}) + Bytes({0x1B, 0xFF, 0xFF, 0x15});
// The session's answers to it: SUPPRESS-GO-AHEAD taken both ways, ECHO
// refused, the settings on DO COM-PORT-OPTION, the purge once they are
// confirmed.
const std::string kClientAnswers =
    Bytes({0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x01}) + kSettings + kPurge;
const std::vector<ReceivedByte> kRegisterBytes = {{0x1B, false}, {0xFF, false}, {0x15, false}};

// Everything the session made of `reads`, one after the other.
TelnetTaken TakeInReads(TelnetComPortSession& session, const std::vector<std::string>& reads) {
  // The session keeps a half-read command between the calls, so the parts joined here must equal
  // what one read of the whole would give.
  TelnetTaken all;
  for (const auto& read : reads) {
    TelnetTaken part = session.Take(read);
    all.data.insert(all.data.end(), part.data.begin(), part.data.end());
    all.reply += part.reply;
    all.notes.insert(all.notes.end(), part.notes.begin(), part.notes.end());
  }
  return all;
}

// A session brought to kReady by a server that confirms everything.
TelnetComPortSession ReadySession() {
  // The replies are thrown away, as a test that starts from here looks at what comes later. The
  // server's answer to BINARY is left out: silence on it does not hold the session back, while a
  // refusal ends it.
  TelnetComPortSession session;
  session.Opening();
  session.Take(kDoComPort + kConfirmations + kPurged);
  return session;
}

// A lone 0x0D passes unchanged, because in binary transmission a CR takes no NUL after it. Two
// 0xFF in a row become four.
TEST(TelnetEscaped, DoublesEveryFf) {
  const struct {
    std::string data;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"\x1B", "\x1B"},
      {Bytes({0xFF}), Bytes({0xFF, 0xFF})},
      {Bytes({0x41, 0xFF, 0x42, 0xFF, 0xFF}),
       Bytes({0x41, 0xFF, 0xFF, 0x42, 0xFF, 0xFF, 0xFF, 0xFF})},
      {Bytes({0x00, 0xFE, 0x0D}), Bytes({0x00, 0xFE, 0x0D})},
  };
  for (const auto& c : cases) EXPECT_EQ(TelnetEscaped(c.data), c.escaped);
}

TEST(TelnetComPortSession, OpensWithBinaryBothWaysAndTheComPortOption) {
  TelnetComPortSession session;
  EXPECT_EQ(session.Opening(), kOpening);
  EXPECT_EQ(session.State(), TelnetSessionState::kNegotiating);
  EXPECT_EQ(session.ConfirmationsAwaited(), 7);
}

TEST(TelnetComPortSession, RecordedServerNegotiationInEverySplit) {
  // The recording has 84 bytes, which makes 85 cuts; the first and the last leave one read empty.
  // Others fall between an 0xFF and its command, inside a value, and between the two halves of a
  // doubled 0xFF.
  for (std::size_t cut = 0; cut <= kServerRecorded.size(); ++cut) {
    TelnetComPortSession session;
    session.Opening();
    const TelnetTaken taken =
        TakeInReads(session, {kServerRecorded.substr(0, cut), kServerRecorded.substr(cut)});
    EXPECT_EQ(taken.reply, kClientAnswers) << "cut after " << cut;
    EXPECT_EQ(taken.data, kRegisterBytes) << "cut after " << cut;
    EXPECT_EQ(session.State(), TelnetSessionState::kReady) << "cut after " << cut;
    EXPECT_EQ(session.ConfirmationsAwaited(), 0) << "cut after " << cut;
  }
}

TEST(TelnetComPortSession, RecordedServerNegotiationOneByteAtATime) {
  TelnetComPortSession session;
  session.Opening();
  std::vector<std::string> reads;
  for (const char byte : kServerRecorded) reads.emplace_back(1, byte);
  int awaited = session.ConfirmationsAwaited();
  TelnetTaken all;
  for (const auto& read : reads) {
    const TelnetTaken part = TakeInReads(session, {read});
    all.reply += part.reply;
    all.data.insert(all.data.end(), part.data.begin(), part.data.end());
    EXPECT_LE(session.ConfirmationsAwaited(), awaited);
    awaited = session.ConfirmationsAwaited();
  }
  EXPECT_EQ(all.reply, kClientAnswers);
  EXPECT_EQ(all.data, kRegisterBytes);
  EXPECT_EQ(session.State(), TelnetSessionState::kReady);
}

TEST(TelnetComPortSession, CountsTheConfirmationsStillAwaited) {
  TelnetComPortSession session;
  session.Opening();
  // The rows go to one session, so their order matters. DO COM-PORT-OPTION counts as a
  // confirmation and releases the settings; the purge goes out when the fifth setting is
  // confirmed, which takes the count from 2 to 1. Command 105 answers for flow control, DTR and
  // RTS alike, so its value decides: 1 counts, 8 and 12 do not.
  const struct {
    std::string received;
    int awaited;
    std::string reply;
  } steps[] = {
      {"", 7, ""},
      {kDoComPort, 6, kSettings},
      {ComPort(101, Bytes({0x00, 0x00, 0x25, 0x80})), 5, ""},
      {ComPort(102, Bytes({8})), 4, ""},
      {ComPort(105, Bytes({8})), 4, ""},  // DTR on: noted, not waited for
      {ComPort(103, Bytes({1})), 3, ""},
      {ComPort(104, Bytes({1})), 2, ""},
      {ComPort(105, Bytes({1})), 1, kPurge},
      {ComPort(105, Bytes({12})), 1, ""},
      {kPurged, 0, ""},
  };
  for (const auto& step : steps) {
    const TelnetTaken taken = session.Take(step.received);
    EXPECT_EQ(session.ConfirmationsAwaited(), step.awaited) << step.awaited;
    EXPECT_EQ(taken.reply, step.reply) << step.awaited;
  }
  EXPECT_EQ(session.State(), TelnetSessionState::kReady);
}

TEST(TelnetComPortSession, AServerThatNeverAnswersLeavesItNegotiating) {
  // Silence from the start, after the option was agreed, and before the purge is confirmed: 7,
  // then 7 - 1 = 6, then 6 - 5 = 1.
  const std::vector<std::string> silences = {"", kDoComPort, kDoComPort + kConfirmations};
  const int awaited[] = {7, 6, 1};
  for (std::size_t i = 0; i < silences.size(); ++i) {
    TelnetComPortSession session;
    session.Opening();
    const TelnetTaken taken = session.Take(silences[i]);
    EXPECT_EQ(session.State(), TelnetSessionState::kNegotiating) << i;
    EXPECT_EQ(session.ConfirmationsAwaited(), awaited[i]) << i;
    EXPECT_TRUE(taken.data.empty()) << i;
  }
}

TEST(TelnetComPortSession, RefusesAServerThatRefusesOrSetsAnotherValue) {
  // 0x0960 is 2400 and 0x4B00 is 19200. The row with 0x25 0xFF 0xFF has five bytes on the line but
  // four in the value, so the doubling has to be undone before length and number are judged. The
  // last two rows refuse a session that was already ready.
  const struct {
    std::string received;
    std::string reason;
  } cases[] = {
      {Bytes({0xFF, 0xFE, 0x2C}), "the server refused the com-port option"},
      {Bytes({0xFF, 0xFC, 0x00}), "the server refused binary transmission"},
      {Bytes({0xFF, 0xFE, 0x00}), "the server refused binary transmission"},
      {kDoComPort + ComPort(101, Bytes({0x00, 0x00, 0x09, 0x60})),
       "the server set 2400 baud, not 9600"},
      {kDoComPort + ComPort(101, Bytes({0x00, 0x00, 0x25, 0xFF, 0xFF})),
       "the server set 9727 baud, not 9600"},
      {kDoComPort + ComPort(102, Bytes({7})), "the server set 7 data bits, not 8"},
      {kDoComPort + ComPort(103, Bytes({3})), "the server set even parity, not none"},
      {kDoComPort + ComPort(104, Bytes({2})), "the server set 2 stop bits, not 1"},
      {kDoComPort + ComPort(105, Bytes({3})), "the server set hardware flow control, not none"},
      {kDoComPort + ComPort(105, Bytes({2})), "the server set XON/XOFF flow control, not none"},
      {kDoComPort + ComPort(101, Bytes({0x25, 0x80})),
       "the server's answer to the baud rate has 2 bytes, not 4"},
      {kDoComPort + ComPort(102, ""), "the server's answer to the data size has 0 bytes, not 1"},
      {kDoComPort + kConfirmations + ComPort(112, Bytes({1})),
       "the server purged its receive buffer, not both buffers"},
      // A line that stops being the one asked for, once ready.
      {kDoComPort + kConfirmations + kPurged + ComPort(101, Bytes({0x00, 0x00, 0x4B, 0x00})),
       "the server set 19200 baud, not 9600"},
      {kDoComPort + kConfirmations + kPurged + Bytes({0xFF, 0xFC, 0x00}),
       "the server refused binary transmission"},
  };
  for (const auto& c : cases) {
    TelnetComPortSession session;
    session.Opening();
    // The ESC behind the refusal in the same read shows that taking stops at that point, not at
    // the end of the read.
    const TelnetTaken taken = session.Take(c.received + Bytes({0x1B}));
    EXPECT_EQ(session.State(), TelnetSessionState::kRefused) << c.reason;
    EXPECT_EQ(session.RefusalReason(), c.reason);
    // A refused session awaits nothing, so a count of 0 does not mean ready; State() tells the two
    // apart.
    EXPECT_EQ(session.ConfirmationsAwaited(), 0) << c.reason;
    EXPECT_TRUE(taken.data.empty()) << c.reason;
    ASSERT_FALSE(taken.notes.empty()) << c.reason;
    EXPECT_EQ(taken.notes.back(), "refused: " + c.reason);
    // Nothing more is taken from a server the session refused.
    EXPECT_TRUE(session.Take(kPurged + Bytes({0x1B})).data.empty()) << c.reason;
    EXPECT_EQ(session.State(), TelnetSessionState::kRefused) << c.reason;
  }
}

TEST(TelnetComPortSession, AnswersOtherOptionsOnceAndTakesSuppressGoAhead) {
  // Answers are remembered by option and direction: 0xC8 offered gets DONT, 0xC8 asked for gets
  // WONT, and the second offer gets nothing. Without that memory two sides could go on answering
  // each other. The server's own offer of COM-PORT-OPTION gets DONT but does not end the session,
  // since here the client is the side that offers it.
  const struct {
    const char* name;
    std::string received;
    std::string reply;
  } cases[] = {
      {"echo offered twice is refused once", Bytes({0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x01}),
       Bytes({0xFF, 0xFE, 0x01})},
      {"terminal type asked for twice is refused once", Bytes({0xFF, 0xFD, 0x18, 0xFF, 0xFD, 0x18}),
       Bytes({0xFF, 0xFC, 0x18})},
      {"an offer and a request of one option are two answers",
       Bytes({0xFF, 0xFB, 0xC8, 0xFF, 0xFD, 0xC8, 0xFF, 0xFB, 0xC8}),
       Bytes({0xFF, 0xFE, 0xC8, 0xFF, 0xFC, 0xC8})},
      {"an option turned off needs no answer", Bytes({0xFF, 0xFC, 0x01, 0xFF, 0xFE, 0x18}), ""},
      {"suppress-go-ahead is taken both ways", Bytes({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03}),
       Bytes({0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03})},
      {"the server's binary is its answer", Bytes({0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00}), ""},
      {"the server offering the com-port option is refused", Bytes({0xFF, 0xFB, 0x2C}),
       Bytes({0xFF, 0xFE, 0x2C})},
      {"other commands ask nothing", Bytes({0xFF, 0xF1, 0xFF, 0xF9, 0xFF, 0xF0, 0xFF, 0xF3}), ""},
      {"DO COM-PORT-OPTION again sends the settings once", kDoComPort + kDoComPort, kSettings},
  };
  for (const auto& c : cases) {
    TelnetComPortSession session;
    session.Opening();
    EXPECT_EQ(session.Take(c.received).reply, c.reply) << c.name;
    EXPECT_NE(session.State(), TelnetSessionState::kRefused) << c.name;
  }
}

TEST(TelnetComPortSession, AFloodOfOffersIsAnsweredOnce) {
  TelnetComPortSession session;
  session.Opening();
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += Bytes({0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x01});
  // 30,000 bytes of offers go in and 6 bytes of answers come out. The second flood checks that the
  // memory belongs to the session and outlasts a single read.
  const TelnetTaken taken = session.Take(flood);
  EXPECT_EQ(taken.reply, Bytes({0xFF, 0xFE, 0x01, 0xFF, 0xFC, 0x01}));
  EXPECT_EQ(session.Take(flood).reply, "");
}

TEST(TelnetComPortSession, DropsDataThatCameBeforeReady) {
  TelnetComPortSession session;
  session.Opening();
  // Four bytes are dropped: ESC, the doubled 0xFF counted once, the NAK after DO COM-PORT-OPTION,
  // and the ESC after the confirmations. Confirmed settings are not enough; data counts from the
  // purge answer on, so the NAK behind it in the same read is kept.
  const TelnetTaken before = session.Take(Bytes({0x1B, 0xFF, 0xFF}) + kDoComPort + "\x15" +
                                          kConfirmations + "\x1B" + kPurged + "\x15");
  EXPECT_EQ(before.data, (std::vector<ReceivedByte>{{0x15, false}}));
  EXPECT_EQ(session.State(), TelnetSessionState::kReady);
  EXPECT_NE(std::find(before.notes.begin(), before.notes.end(),
                      "dropped 4 bytes the server held before the line was ready"),
            before.notes.end());
}

TEST(TelnetComPortSession, UndoublesFfAcrossReads) {
  TelnetComPortSession session = ReadySession();
  // Both doubled pairs are cut in half. The second read closes the first pair and opens the next,
  // so an 0xFF that ends a read has to be held until the following byte tells what it is.
  const TelnetTaken taken =
      TakeInReads(session, {Bytes({0x41, 0xFF}), Bytes({0xFF, 0xFF}), Bytes({0xFF, 0x42})});
  EXPECT_EQ(taken.data, (std::vector<ReceivedByte>{
                            {0x41, false}, {0xFF, false}, {0xFF, false}, {0x42, false}}));
  EXPECT_EQ(taken.reply, "");
}

TEST(TelnetComPortSession, ReportedLineErrorsAreMarkedBytesInTheData) {
  // 0x1E has all four error bits and still gives one marked byte, with the four names in one note.
  // 0x61 is 0x40 + 0x20 + 0x01 and has none of them, so it leaves a note and no byte.
  const struct {
    unsigned char lineState;
    bool marked;
    const char* note;
  } cases[] = {
      {0x08, true, "server reported a line error (framing error)"},
      {0x04, true, "server reported a line error (parity error)"},
      {0x02, true, "server reported a line error (overrun)"},
      {0x10, true, "server reported a line error (break)"},
      {0x1E, true, "server reported a line error (framing error, parity error, overrun, break)"},
      {0x61, false, "server reports line state 0x61"},  // data ready, shift registers empty
      {0x80, false, "server reports line state 0x80"},  // timeout, not asked for
  };
  for (const auto& c : cases) {
    TelnetComPortSession session = ReadySession();
    std::string received(1, '\x41');
    received += ComPort(106, Bytes({c.lineState}));
    received += '\x42';
    const TelnetTaken taken = session.Take(received);
    std::vector<ReceivedByte> expected = {{0x41, false}};
    // The mark stands where the report came in the stream, between 0x41 and 0x42. Its value is
    // 0x80 whichever error was reported; the flag is what tells it from data.
    if (c.marked) expected.push_back({0x80, true});
    expected.push_back({0x42, false});
    EXPECT_EQ(taken.data, expected) << c.note;
    EXPECT_EQ(taken.notes, std::vector<std::string>{c.note});
    EXPECT_EQ(session.State(), TelnetSessionState::kReady) << c.note;
  }
}

TEST(TelnetComPortSession, LineErrorsBeforeReadyAreDroppedWithTheStaleInput) {
  TelnetComPortSession session;
  session.Opening();
  // The same report gives a marked byte once the session is ready. Kept here, it would make a
  // later read fail for input that was itself dropped. It is no confirmation either, so the
  // session goes on negotiating.
  const TelnetTaken taken = session.Take(kDoComPort + ComPort(106, Bytes({0x08})));
  EXPECT_TRUE(taken.data.empty());
  EXPECT_EQ(session.State(), TelnetSessionState::kNegotiating);
}

TEST(TelnetComPortSession, SkipsSubnegotiationsItCannotUse) {
  // Taken as answers, several of these would refuse the session: the long ones have the wrong
  // length for a baud rate, and command 1 carries 2400. In the row of FF bytes the count is a
  // multiple of four, so they pair up as doubled FFs and the closing IAC SE is still recognised.
  const struct {
    const char* name;
    std::string skipped;
  } cases[] = {
      {"longer than the limit", ComPort(101, std::string(kTelnetSubnegotiationLimit * 4, '\x01'))},
      {"longer than the limit, of FF bytes",
       ComPort(101, std::string(kTelnetSubnegotiationLimit * 4, '\xFF'))},
      {"of another option", Bytes({0xFF, 0xFA, 0x18, 0x00, 0x41, 0xFF, 0xF0})},
      {"a client's command", ComPort(1, Bytes({0x00, 0x00, 0x09, 0x60}))},
      {"broken off by a command", Bytes({0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xF1})},
      {"empty", Bytes({0xFF, 0xFA, 0x2C, 0xFF, 0xF0})},
      {"a signature", ComPort(100, "server")},
  };
  for (const auto& c : cases) {
    TelnetComPortSession session;
    session.Opening();
    const TelnetTaken skipped = session.Take(kDoComPort + c.skipped);
    // 7 less the one for DO COM-PORT-OPTION: the skipped part confirms nothing, though two rows
    // and the one broken off carry command 101.
    EXPECT_EQ(session.ConfirmationsAwaited(), 6) << c.name;
    EXPECT_EQ(session.State(), TelnetSessionState::kNegotiating) << c.name;
    EXPECT_FALSE(skipped.notes.empty()) << c.name;
    // What follows is read as it would have been without it.
    session.Take(kConfirmations + kPurged);
    EXPECT_EQ(session.State(), TelnetSessionState::kReady) << c.name;
  }
}

TEST(TelnetComPortSession, NotesWhatTheServerConfirmed) {
  TelnetComPortSession session;
  session.Opening();
  // The notes come in the order of the answers. DTR and RTS are noted although they are not
  // counted, and the purge answer gives one note for both the purge and the line being ready.
  const TelnetTaken taken = session.Take(kDoComPort + kConfirmations + ComPort(105, Bytes({8})) +
                                         ComPort(105, Bytes({12})) + kPurged);
  const std::vector<std::string> notes = {"server agreed to the com-port option",
                                          "server confirmed 9600 baud",
                                          "server confirmed 8 data bits",
                                          "server confirmed no parity",
                                          "server confirmed 1 stop bit",
                                          "server confirmed no flow control",
                                          "server set DTR on",
                                          "server set RTS off",
                                          "server purged both buffers; the line is ready"};
  EXPECT_EQ(taken.notes, notes);
}

}  // namespace
}  // namespace velmorat
