#pragma once
// The data module of the report import: row sets over the report-module tables of the served
// database, all on the main session. A row set reads its rows with one select, collects
// inserted and changed rows, and writes them in one batch through the report package's
// insert and update calls, each row's column values bound by name.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db_session.h"

namespace shared {

// How a column travels in a report bundle; taken from the updating table's column type.
enum class TFieldKind : std::uint8_t {
  Plain,    // a NAME=value line of Main.txt
  Blob,     // bytea: a column file, as bytes
  Clob,     // text (or varchar without a length): a column file, as text
  WideText  // varchar longer than kWideTextLength: a column file, line by line
};

struct TRowSetField {
  std::string name;  // as the select names it (lower case unless quoted)
  TFieldKind kind = TFieldKind::Plain;
};

class TRowSet {
 public:
  static constexpr int kWideTextLength = 400;

  struct Definition {
    std::string name;           // the data module's name for it, used in error texts
    std::string selectSql;      // may hold named parameters (SetVariable)
    std::string updatingTable;  // empty: a read-only row set; every column is Plain
    std::string insertSql;      // binds :<column>; empty: inserted rows are not written
    std::string updateSql;      // binds :<column>; empty: changed rows are not written
  };

  TRowSet(platform::db::Session& session, Definition definition);
  TRowSet(const TRowSet&) = delete;
  TRowSet& operator=(const TRowSet&) = delete;

  const std::string& Name() const { return definition_.name; }

  // A parameter of the select; takes effect at the next Open.
  void SetVariable(std::string_view name, platform::db::Value value);

  // Runs the select; nothing happens when open. Database errors propagate.
  void Open();
  // Drops the rows and every unsaved change.
  void Close();
  bool Active() const { return active_; }

  // Valid while open. Names compare without regard to ASCII case.
  const std::vector<TRowSetField>& Fields() const { return fields_; }
  int FieldIndex(std::string_view name) const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // A stored row's value (posted changes included); row from 0.
  const platform::db::Value& RowValue(int row, std::string_view name) const;

  // Makes the first row whose column's text equals value (exactly) the current row.
  bool Locate(std::string_view column, std::string_view value);
  // The current row into the edit buffer; an error without a current row.
  void Edit();
  // A new row of nulls into the edit buffer.
  void Insert();
  // Runs the before-post handler, then keeps the buffer as the current row, marked as
  // inserted (a new row) or changed.
  void Post();
  void Cancel();
  bool Editing() const { return state_ != EditState::Browse; }

  // The edit buffer while editing, else the current row. An unknown column is an internal
  // consistency error, and so is a read without a current row.
  const platform::db::Value& FieldValue(std::string_view name) const;
  // Only while editing.
  void SetFieldValue(std::string_view name, platform::db::Value value);
  // An empty text is stored as null, as an Oracle server stores it and the bundles expect.
  void SetFieldText(std::string_view name, std::string text);

  // Called by Post with the row set in edit state.
  void SetBeforePost(std::function<void(TRowSet&)> handler) { beforePost_ = std::move(handler); }

  // Whether posted rows wait to be written.
  bool UpdatesPending() const;
  // Runs the insert or update call of every posted row, in row order, without committing;
  // the first failing call throws its error and leaves the changes pending.
  void ApplyUpdates();
  // Marks every row as saved.
  void CommitUpdates();

 private:
  enum class EditState : std::uint8_t { Browse, Edit, Insert };
  enum class RowState : std::uint8_t { Unchanged, Inserted, Modified };
  struct Row {
    std::vector<platform::db::Value> values;
    RowState state = RowState::Unchanged;
  };

  void LoadColumnKinds();
  TFieldKind KindOf(const std::string& column) const;
  int RequireField(std::string_view name) const;
  void RequireActive() const;
  void Execute(const std::string& sql, const Row& row);

  platform::db::Session& session_;
  Definition definition_;
  platform::db::Binds variables_;
  bool active_ = false;
  bool kindsLoaded_ = false;
  std::vector<TRowSetField> tableColumns_;  // the updating table's columns and their kinds
  std::vector<TRowSetField> fields_;
  std::vector<Row> rows_;
  int current_ = -1;
  EditState state_ = EditState::Browse;
  Row buffer_;
  std::function<void(TRowSet&)> beforePost_;
};

class TdmSaveLoad {
 public:
  explicit TdmSaveLoad(platform::db::Session& session);
  TdmSaveLoad(const TdmSaveLoad&) = delete;
  TdmSaveLoad& operator=(const TdmSaveLoad&) = delete;

  platform::db::Session& Session() { return session_; }

  // Writes the pending rows of the row sets, one row set after the other in the order given,
  // without committing, then marks them all as saved. The first failure throws and marks
  // nothing; rolling back is the caller's decision.
  void ApplyUpdates(std::initializer_list<TRowSet*> rowSets);

 private:
  platform::db::Session& session_;

 public:
  TRowSet odsLoadMenu;               // all of rm_menu
  TRowSet odsLoadFolder;             // all of rm_folder
  TRowSet odsLoadDFM;                // the rm_dfm row of :dfm_id, with an empty USER_NAME
  TRowSet odsLoadReport;             // rm_report of :dfm_id
  TRowSet odsLoadPipeline;           // rm_pipeline of the reports of :dfm_id, with REPORT_ID_PIPELINE_ID
  TRowSet odsLoadVariables;          // all of rm_variables
  TRowSet odsLoadLinks;              // rmfolder_rmdfm of :dfm_id; changed rows are not written
  TRowSet odsLoadQueryVariable;      // rm_query_variables of the reports of :dfm_id, with
                                     // DFM_REPORT_VARIABLES_ID and an empty PIPELINE_ID
  TRowSet odsLoadReportAccess;       // rm_dfm_access of :dfm_id
  TRowSet odsLoadFolderAccess;       // rm_folder_access of the folders holding :dfm_id
  TRowSet odsShowLog;                // IS_SHOW, IS_LOG of the rm_dfm row :i_dfm_id
  TRowSet odsGetReportFromPipeline;  // REPORT_ID of the pipeline :pipeline_id

  platform::db::Query oqryDelOldReport;  // :i_dfm_id
  platform::db::Query oqryAfterLoadReport;
};

}  // namespace shared
