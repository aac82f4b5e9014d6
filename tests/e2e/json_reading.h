// The --json report as a program reads it: python3's json module parses the
// one line, and each member comes back with its JSON type and, for a text,
// the bytes a reader gets back; tests then check every key and its type.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/e2e/fault_support.h"
#include "tests/support/child_process.h"

namespace velmorat::testing {

// Checks that the text is one line ending in LF and one JSON object, and
// prints each member as "key<TAB>type<TAB>value as JSON<TAB>bytes", ASCII
// only; the bytes, in HexText's form, are a text's as a reader gets them
// back: UTF-8, or each character's value when "bytes_escaped" is true.
inline constexpr char kReader[] = R"(import json, os, sys
raw = os.fsencode(sys.argv[1])
if not raw.endswith(b"\n") or raw.count(b"\n") != 1 or b"\r" in raw:
    sys.exit("not one line ending in LF: %r" % raw)
value = json.loads(raw.decode("utf-8"))
if not isinstance(value, dict):
    sys.exit("not an object")
def kind(v):
    if v is None: return "null"
    if isinstance(v, bool): return "boolean"
    if isinstance(v, (int, float)): return "number"
    if isinstance(v, str): return "string"
    return "other"
def back(v):
    if not isinstance(v, str): return ""
    data = v.encode("latin-1") if value.get("bytes_escaped") else v.encode("utf-8")
    return "".join("%02X " % b for b in data)
for key, v in value.items():
    print(key + "\t" + kind(v) + "\t" + json.dumps(v) + "\t" + back(v))
)";

struct Member {
  std::string type;
  std::string json;   // the value as python's json.dumps writes it
  std::string bytes;  // a text's bytes as HexText shows them
};

using Report = std::map<std::string, Member>;

inline ::testing::AssertionResult ReadReport(const std::string& output, Report& report) {
  ChildOptions reader;
  reader.program = "/usr/bin/python3";
  reader.arguments = {"-c", kReader, output};
  const ChildResult read = RunChild(reader, 20);
  if (read.exitStatus != 0) {
    return ::testing::AssertionFailure() << "not a JSON line: " << read.standardError;
  }
  for (const std::string& line : Lines(read.standardOutput)) {
    const std::size_t tab = line.find('\t');
    const std::size_t second = line.find('\t', tab + 1);
    const std::size_t third = line.find('\t', second + 1);
    report[line.substr(0, tab)] = {line.substr(tab + 1, second - tab - 1),
                                   line.substr(second + 1, third - second - 1),
                                   line.substr(third + 1)};
  }
  return ::testing::AssertionSuccess();
}

// Every key, each of its types; `frame` exactly for a dry run.
inline void ExpectSchema(const Report& report, bool dryRun) {
  const std::map<std::string, std::set<std::string>> types = {
      {"outcome", {"string"}},        {"status", {"number"}},       {"record", {"boolean"}},
      {"reason", {"string", "null"}}, {"port", {"number", "null"}}, {"device", {"string", "null"}},
      {"transmissions", {"number"}},  {"naks", {"number"}},         {"seconds", {"number"}},
      {"signal", {"number", "null"}}, {"version", {"string"}},      {"bytes_escaped", {"boolean"}},
  };
  for (const auto& [key, allowed] : types) {
    const auto member = report.find(key);
    ASSERT_NE(member, report.end()) << key;
    EXPECT_TRUE(allowed.contains(member->second.type)) << key << " is " << member->second.type;
  }
  EXPECT_EQ(report.contains("frame"), dryRun);
  if (dryRun) {
    const std::string type = report.at("frame").type;
    EXPECT_TRUE(type == "string" || type == "null") << type;
  }
  EXPECT_EQ(report.size(), types.size() + (dryRun ? 1 : 0));
}

}  // namespace velmorat::testing
