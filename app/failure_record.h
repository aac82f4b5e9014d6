// The failure record "KASA.ERR" that the caller looks for: its name, its
// content, and its writing through the record writer, which makes sure the
// name only ever holds the whole record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorat {

inline constexpr std::string_view kFailureRecordName = "KASA.ERR";
inline constexpr int kFailureRecordCode = 20;

// One line of a text file: the code, one blank, CR LF.
std::string FailureRecordContent();

// Makes the record ready for a signal that ends the run meanwhile: from
// here on such a signal leaves it too.
void PrepareFailureRecordForSignals();

// Writes the record; a signal that ends the run afterwards writes nothing
// more. Returns a one-line reason ("KASA.ERR could not be written: ...")
// when the record could not be written.
std::optional<std::string> WriteFailureRecord();

}  // namespace velmorat
