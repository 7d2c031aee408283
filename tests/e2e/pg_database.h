// A database of its own for an end-to-end test on the server of the "postgres" test fixture:
// made empty when the test starts, dropped when it ends; its connection string goes to the
// programs as ZUDA_DATABASE. Without the PostgreSQL programs installed the test is skipped.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>

namespace zuda::e2e {

class PgDatabase {
 public:
  // False (and *skip set when PostgreSQL is not installed) when no database could be made.
  bool Make(bool* skip, std::string* why) {
    static std::atomic<int> serial{0};
    name_ = "e2e_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    admin_ = PQconnectdb(ZUDA_TEST_DATABASE);
    if (PQstatus(admin_) != CONNECTION_OK) {
      *why = PQerrorMessage(admin_);
      *skip = std::system(ZUDA_SOURCE_DIR "/tests/support/pg_server.sh available") != 0;
      return false;
    }
    PQsetNoticeProcessor(admin_, [](void*, const char*) {}, nullptr);
    Run("DROP DATABASE IF EXISTS " + name_);
    if (!Run("CREATE DATABASE " + name_)) {
      *why = PQerrorMessage(admin_);
      return false;
    }
    made_ = true;
    return true;
  }
  ~PgDatabase() {
    if (made_) Run("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    if (admin_ != nullptr) PQfinish(admin_);
  }
  std::string ConnInfo() const {
    std::string info = ZUDA_TEST_DATABASE;
    return info.substr(0, info.rfind("dbname=")) + "dbname=" + name_;
  }
  std::map<std::string, std::string> Env() const { return {{"ZUDA_DATABASE", ConnInfo()}}; }
  // The first value of the first row of a query on the test's database, or "".
  std::string Query(const std::string& sql) const {
    PGconn* c = PQconnectdb(ConnInfo().c_str());
    std::string out;
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
    else if (PQresultStatus(r) != PGRES_TUPLES_OK) out = "<" + std::string(PQresultErrorMessage(r)) + ">";
    PQclear(r);
    PQfinish(c);
    return out;
  }

 private:
  bool Run(const std::string& sql) {
    PGresult* r = PQexec(admin_, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  PGconn* admin_ = nullptr;
  std::string name_;
  bool made_ = false;
};

#define ZUDA_NEED_DATABASE(db)                                              \
  do {                                                                      \
    bool skip_ = false;                                                     \
    std::string why_;                                                       \
    if (!(db).Make(&skip_, &why_)) {                                        \
      if (skip_) GTEST_SKIP() << "PostgreSQL is not installed";             \
      FAIL() << "no PostgreSQL server at " ZUDA_TEST_DATABASE ": " << why_; \
    }                                                                       \
  } while (0)

}  // namespace zuda::e2e
