#include "frontend/parse.h"

#include <cstddef>
#include <optional>

#include "frontend/command_tail.h"
#include "frontend/field_rule.h"
#include "frontend/fields.h"
#include "frontend/numbers.h"
#include "frontend/text.h"

namespace velmorat {

bool NumberField::Written() const {
  return read && text.find_first_not_of(" \t\n\r") != Text::npos;
}

namespace {

// The field reader over CommandLine, with the caller's own letters beside it
// at the same positions.
struct Reader {
  const Text& line;
  const Text& written;
  FieldCursor cursor;

  // Takes the next field the given way; a number field learns whether it was
  // read and what the caller wrote for it.
  std::optional<Text> Take(FieldWay way, NumberField* field = nullptr) {
    const int start = cursor.p;
    std::optional<Text> text = TakeField(line, cursor, way);
    if (text && field != nullptr) Record(*field, start, *text);
    return text;
  }

  void Record(NumberField& field, int start, const Text& text) const {
    field.read = true;
    const auto from = static_cast<std::size_t>(start - 1);
    field.text = from < written.size() ? written.substr(from, text.size()) : Text{};
  }
};

// An integer field: RoundToInt16(ParseNumber(text) - offset). A failing
// conversion keeps the field's value, 0.
void Convert(IntegerField& integer, const Text& text, double offset = 0.0) {
  const FieldNumber number = ReadFieldNumber(text);
  integer.field.reading = number.reading;
  integer.converted = false;
  if (!number.converted) return;
  if (const auto rounded = Step([&] { return RoundToInt16(number.value - offset); })) {
    integer.value = *rounded;
    integer.converted = true;
  }
  if (!integer.converted && integer.field.reading == NumberReading::kNumber) {
    integer.field.reading = NumberReading::kBeyondDoubleRange;
  }
}

void Convert(AmountNumber& amount, const Text& text) {
  const FieldNumber number = ReadFieldNumber(text);
  amount.field.reading = number.reading;
  amount.number = number.value;
}

void TakeInteger(Reader& reader, IntegerField& integer, FieldWay way) {
  if (const auto text = reader.Take(way, &integer.field)) Convert(integer, *text);
}

void TakeAmount(Reader& reader, AmountNumber& amount) {
  if (const auto text = reader.Take(FieldWay::kGuarded, &amount.field)) Convert(amount, *text);
}

// The 22 characters from the cursor, ";" included, padded with blanks.
TextLineRecord ReadTextLine(const Reader& reader) {
  return {LeftPart(Substring(reader.line, reader.cursor.p, kMessageWidth) + Blanks(kMessageWidth),
                   kMessageWidth)};
}

ClosingRecord ReadClosing(Reader& reader) {
  ClosingRecord closing;
  const auto payText = reader.Take(FieldWay::kGuarded, &closing.pay.field);
  if (!payText) return closing;
  closing.paymentGiven = true;
  Convert(closing.pay, *payText);
  if (const auto text = reader.Take(FieldWay::kGuardedOpenEnd, &closing.sum.field)) {
    Convert(closing.sum, *text);
  }
  // The field counts the decimal point from 1; the register counts places.
  if (const auto text = reader.Take(FieldWay::kGuardedOpenEnd, &closing.places.field)) {
    Convert(closing.places, *text, 1.0);
  }
  return closing;
}

// Reads the code and decides its zero test; the other fields follow only
// when the code is not 0.
bool ReadCode(Reader& reader, ArticleRecord& article) {
  const int start = reader.cursor.p;
  if (const auto text = reader.Take(FieldWay::kGuarded)) {
    article.code = RightPart(Blanks(kCodeWidth) + *text, kCodeWidth);
    reader.Record(article.codeAsNumber, start, *text);
    article.codeAsNumber.reading = ReadFieldNumber(article.code).reading;
  }
  // A test that cannot be worked out counts as true: the run ends.
  return !ConditionHolds([&] { return ParseNumber(article.code) == 0; });
}

void ReadArticleFields(Reader& reader, ArticleRecord& article) {
  TakeInteger(reader, article.dep, FieldWay::kGuarded);
  // An article line always carries 24 name characters, so that the fields
  // behind the name stay where the register reads them.
  article.name = Blanks(kNameWidth);
  if (const auto text = reader.Take(FieldWay::kGuarded)) {
    article.name = LeftPart(*text + Blanks(kNameWidth), kNameWidth);
  }
  TakeAmount(reader, article.qty);
  TakeAmount(reader, article.price);
  TakeAmount(reader, article.rabat);
  // dp and sg are taken unguarded: without a ";" behind them the field is
  // not read and the next one starts over at position 1, which callers
  // rely on.
  TakeInteger(reader, article.dp, FieldWay::kUnguarded);
  if (article.dp.value == 0) article.dp.value = 1;
  TakeInteger(reader, article.sg, FieldWay::kUnguarded);
  TakeInteger(reader, article.tg, FieldWay::kTwoCharacters);
  TakeInteger(reader, article.pay, FieldWay::kTwoCharacters);
  if (article.pay.value == 0) article.pay.value = 1;
}

// Mode, port and cashNo; false where the run ends quietly.
bool ReadLeadingFields(Reader& reader, CommandRecord& record) {
  LeadingRecord& leading = record.leading;
  const int p = FindDelimiter(reader.line, 1);
  if (p > 1) {
    const Text text = FieldText(reader.line, 1, p);
    reader.Record(leading.mode.field, 1, text);
    Convert(leading.mode, text);
  }
  reader.cursor.p = p + 1;

  TakeInteger(reader, leading.port, FieldWay::kGuarded);
  if (leading.port.value == 0) {
    record.quietEnd = QuietEndAt::kPort;
    return false;
  }

  // cashNo's delimiter is searched from one character after its start, so
  // an empty cashNo field still yields 0: its text then starts with the
  // ";" of the next field and is no cashNo the caller wrote.
  FieldCursor& cursor = reader.cursor;
  cursor.q = FindDelimiter(reader.line, cursor.p + 1);
  if (cursor.p < cursor.q) {
    const Text text = FieldText(reader.line, cursor.p, cursor.q);
    if (text.front() != ';') reader.Record(leading.cashNo.field, cursor.p, text);
    Convert(leading.cashNo, text);
  }
  if (leading.cashNo.value == 0) {
    record.quietEnd = QuietEndAt::kCashNo;
    return false;
  }
  cursor.p = cursor.q + 1;
  return true;
}

}  // namespace

ParsedLine ParseCommandLine(const Text& tail) {
  CommandRecord record;
  record.tailLength = static_cast<int>(tail.size());
  // Past the limit the record holds the tail's length alone, which the
  // check refuses.
  const Result<Text> commandLine = CommandLineFromTail(tail);
  if (!commandLine) return record;
  const Text& line = *commandLine;
  if (FindText(1, line, "?") > 0 || TextLength(line) == 0) {
    return ShowUsage{FindText(1, line, ";") > 0};
  }

  record.fieldSeparatorGiven = FindText(1, line, ";") > 0;
  const Text written = WrittenLineFromTail(tail);
  Reader reader{line, written, {}};
  if (!ReadLeadingFields(reader, record)) return record;
  switch (record.leading.mode.value) {
    case 2:
      record.body = ReadTextLine(reader);
      break;
    case 0:
      record.body = ReadClosing(reader);
      break;
    case 1:
    case 3: {
      ArticleRecord article;
      if (ReadCode(reader, article)) {
        ReadArticleFields(reader, article);
      } else {
        record.quietEnd = QuietEndAt::kCode;
      }
      record.body = article;
      break;
    }
    default:
      break;
  }
  return record;
}

}  // namespace velmorat
