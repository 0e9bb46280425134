// The marker a database carries while it belongs to a snapshot run: whatever the names, the
// comment and the settings hold, it reads back as written; anything else is no marker.
#include <gtest/gtest.h>

#include "shared/backup/cDBSnapshot.h"

namespace shared {
namespace {

// Every field is filled with text that could break a line-based encoding: Cyrillic and blanks in
// names, a percent sign and tilde in values, a comment with a newline, a CRLF ending and quotes,
// and an empty role in the first grant and setting.
TSnapshotRecord Sample() {
  TSnapshotRecord r;
  r.kind = TSnapshotRecord::Kind::Locked;
  r.database = "Облік 2026";
  r.snapshot = "tvx_snap_20261214_101500_Облік 2026";
  r.created = "2026-12-14 10:15:00";
  r.version = "1.0.9.3";
  r.properties.owner = "app owner";
  r.properties.connectionLimit = 40;
  r.properties.defaultPrivileges = false;
  r.properties.grants = {{"", "CONNECT", false}, {"reader%1", "TEMPORARY", true}};
  r.properties.comment = "two\nlines, 100% ~ \"quoted\"\r\n";
  r.properties.settings = {{"", "search_path", "\"$user\", public, \"Odd Name\""}, {"reader%1", "work_mem", "~"}};
  return r;
}

TEST(SnapshotRecord, ReadsBackWhatItWrote) {
  struct Case {
    const char* name;
    void (*change)(TSnapshotRecord&);
  };
  // Each case changes the sample and then checks that the record comes back from a round of
  // encoding and decoding.
  const Case cases[] = {
      {"everything set", [](TSnapshotRecord&) {}},
      {"a snapshot without comment, privileges or settings",
       [](TSnapshotRecord& r) {
         r.kind = TSnapshotRecord::Kind::Snapshot;
         // reset removes the comment entirely. The next case sets an empty one, and the two must
         // stay told apart after decoding.
         r.properties.comment.reset();
         r.properties.defaultPrivileges = true;
         r.properties.grants.clear();
         r.properties.settings.clear();
         // An empty version must also read back as empty.
         r.version.clear();
       }},
      {"an empty comment is a comment", [](TSnapshotRecord& r) { r.properties.comment = ""; }},
      {"a failed copy", [](TSnapshotRecord& r) { r.kind = TSnapshotRecord::Kind::Failed; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSnapshotRecord written = Sample();
    c.change(written);
    const auto read = TSnapshotRecord::Decode(written.Encode());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->kind, written.kind);
    EXPECT_EQ(read->database, written.database);
    EXPECT_EQ(read->snapshot, written.snapshot);
    EXPECT_EQ(read->created, written.created);
    EXPECT_EQ(read->version, written.version);
    // The properties are compared as a whole, so grants and settings must come back in the same
    // order.
    EXPECT_EQ(read->properties, written.properties);
  }
}

TEST(SnapshotRecord, AnythingElseIsNoMarker) {
  const std::string good = Sample().Encode();
  struct Case {
    const char* name;
    std::string comment;
  };
  // Decode rejects every case: text with no head line, a head with another number, an extra line
  // with an unknown key, an unknown kind, no owner, a percent escape cut short, and a limit that
  // is not a number.
  const Case cases[] = {
      {"an ordinary comment", "the served database"},
      {"empty", ""},
      {"another head", "tarvix-snapshot 2\n" + good.substr(good.find('\n') + 1)},
      {"an unknown line", good + "color blue\n"},
      {"an unknown kind", "tarvix-snapshot 1\nkind other\ndatabase d\nowner o\n"},
      {"no owner", "tarvix-snapshot 1\nkind snapshot\ndatabase d\n"},
      {"a broken escape", "tarvix-snapshot 1\nkind snapshot\ndatabase d%4\nowner o\n"},
      {"a limit that is no number", "tarvix-snapshot 1\nkind snapshot\ndatabase d\nowner o\nlimit many\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(TSnapshotRecord::Decode(c.comment).has_value());
  }
}

}  // namespace
}  // namespace shared
