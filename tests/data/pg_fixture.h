// Test fixture for the record engine on PostgreSQL tables: the clientes dictionary of
// ClientesTest, ZUDA_DATABASE set to the server of the "postgres" test fixture, and a schema of
// its own (the application name) for every test, dropped before and after it. Without the
// PostgreSQL programs installed the tests are skipped; with them, a server that cannot be
// reached fails the test.
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "clientes_fixture.h"
#include "core/env_table.h"

namespace zuda {

inline bool PostgresInstalled() {
  return std::system(ZUDA_SOURCE_DIR "/tests/support/pg_server.sh available") == 0;
}

class TableTest : public ClientesTest {
 protected:
  void SetUp() override {
    conn_ = PQconnectdb(ZUDA_TEST_DATABASE);
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      if (!PostgresInstalled()) GTEST_SKIP() << "PostgreSQL is not installed";
      FAIL() << "no PostgreSQL server at " << ZUDA_TEST_DATABASE << ": " << why;
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    schema_ = std::string("t_") + info->name() + "_" + std::to_string(getpid());
    if (schema_.size() > 60) schema_.resize(60);
    DropSchema();
    ASSERT_NO_FATAL_FAILURE(ClientesTest::SetUp());
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kApName, View(schema_)), 0);
    UseDatabase(true);
  }
  void TearDown() override {
    if (conn_ == nullptr) return;
    ClientesTest::TearDown();
    UseDatabase(false);
    DropSchema();
    PQfinish(conn_);
  }
  static void UseDatabase(bool on) {
    if (on) setenv("ZUDA_DATABASE", ZUDA_TEST_DATABASE, 1);
    else unsetenv("ZUDA_DATABASE");
  }
  void DropSchema() {
    Sql("DROP SCHEMA IF EXISTS \"" + schema_ + "\" CASCADE");
  }
  // Runs a statement on the test's own connection (another program); the first value of the
  // first row, or "".
  std::string Sql(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::string out;
    const ExecStatusType status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    if (status == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
  }
  std::string Table(const std::string& name) { return "\"" + schema_ + "\".\"" + name + "\""; }

  PGconn* conn_ = nullptr;
  std::string schema_;
};

}  // namespace zuda
