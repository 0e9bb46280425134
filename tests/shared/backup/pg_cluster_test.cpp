#include "platform/pg_cluster.h"

#include <gtest/gtest.h>

#include "support/private_cluster.h"

namespace {

using testsupport::PrivateClusterTest;

class PgClusterFacts : public PrivateClusterTest {};

TEST_F(PgClusterFacts, FixtureServesTheOwnerAndTheTablespace) {
  auto& main = Cluster().MainSession();
  main.ExecuteOutsideTransaction("CREATE TABLE fixture_probe (id int) TABLESPACE tvx_ts");
  main.ExecuteOutsideTransaction("INSERT INTO fixture_probe VALUES (1), (2)");
  const auto sums = Cluster().TableChecksums();
  ASSERT_EQ(sums.count("public.fixture_probe"), 1u);
  EXPECT_EQ(sums.at("public.fixture_probe").substr(0, 2), "2:");
  main.ExecuteOutsideTransaction("DROP TABLE fixture_probe");
}

}  // namespace
