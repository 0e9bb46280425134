/*
 * Defines the report tables' row sets and the module that loads and saves them. Each TRowSet reads
 * its select into memory on Open. It tracks each row as unchanged, inserted or modified, while
 * Edit or Insert and then Post work on a separate buffer. On ApplyUpdates it sends each changed
 * row to its definition's insert or update call, binding every field by name. Column kinds come
 * from the catalogue for the updating table, once per row set. TdmSaveLoad builds one row set per
 * table plus two plain queries, and applies several row sets together, marking them unchanged only
 * after all have been sent.
 */
#include "shared/dataSaveLoad.h"

#include "platform/encoding.h"
#include "shared/uAssert.h"

namespace shared {

namespace db = platform::db;

namespace {

// Column types of a table as the search path finds it; a varchar's length is atttypmod - 4.
constexpr const char* kColumnTypesSql =
    "select a.attname as column_name, t.typname as type_name, a.atttypmod as type_mod\n"
    "  from pg_catalog.pg_attribute a\n"
    "  join pg_catalog.pg_type t on t.oid = a.atttypid\n"
    " where a.attrelid = to_regclass(:table_name)\n"
    "   and a.attnum > 0\n"
    "   and not a.attisdropped";

// bytea maps to Blob and text to Clob. A varchar or bpchar without a length (typmod below 0) is
// Clob. With a length, typmod is 4 above it: varchar(4000) has typmod 4004, so its length is 4000,
// and it becomes WideText only when that length exceeds kWideTextLength.
TFieldKind KindOfType(const std::string& typeName, std::int64_t typeMod) {
  if (typeName == "bytea") return TFieldKind::Blob;
  if (typeName == "text") return TFieldKind::Clob;
  if (typeName == "varchar" || typeName == "bpchar") {
    if (typeMod < 0) return TFieldKind::Clob;
    if (typeMod - 4 > TRowSet::kWideTextLength) return TFieldKind::WideText;
  }
  // Any other type, including a varchar within kWideTextLength, is Plain.
  return TFieldKind::Plain;
}

// Each definition gives, in order: the row set's name, its select, the table whose columns give
// field kinds, the insert call and the update call. Each :name in the calls is bound from the
// select column of that name.
TRowSet::Definition MenuDefinition() {
  return {"odsLoadMenu", "select menu_id, menu_name from rm_menu", "rm_menu",
          "call pck_report.menu_insert(i_menu_id => :menu_id, i_menu_name => :menu_name)",
          "call pck_report.menu_update(i_menu_id => :menu_id, i_menu_name => :menu_name)"};
}

TRowSet::Definition FolderDefinition() {
  return {"odsLoadFolder", "select folder_id, menu_id, folder_name from rm_folder", "rm_folder",
          "call pck_report.folder_insert(i_folder_id => :folder_id, i_menu_id => :menu_id,\n"
          "                              i_folder_name => :folder_name)",
          "call pck_report.folder_update(i_folder_id => :folder_id, i_menu_id => :menu_id,\n"
          "                              i_folder_name => :folder_name)"};
}

// user_name is selected as a typed null column, so the row set has that field. The insert call
// passes is_read_only, while the update call does not.
TRowSet::Definition DfmDefinition() {
  return {"odsLoadDFM",
          "select dfm_id, title, dfm, pre_script, post_script, note, is_show, short_title, report_icon,\n"
          "       report_type, excel_template, login, report_date, is_log, is_read_only,\n"
          "       cast(null as varchar(30)) as user_name\n"
          "  from rm_dfm\n"
          " where dfm_id = :dfm_id",
          "rm_dfm",
          "call pck_report.form_insert(i_dfm_id => :dfm_id, i_title => :title, i_dfm => :dfm,\n"
          "                            i_pre_script => :pre_script, i_post_script => :post_script,\n"
          "                            i_note => :note, i_is_show => :is_show, i_short_title => :short_title,\n"
          "                            i_report_icon => :report_icon, i_report_type => :report_type,\n"
          "                            i_excel_template => :excel_template, i_login => :login,\n"
          "                            i_report_date => :report_date, i_is_log => :is_log,\n"
          "                            i_is_read_only => :is_read_only)",
          "call pck_report.form_update(i_dfm_id => :dfm_id, i_title => :title, i_dfm => :dfm,\n"
          "                            i_pre_script => :pre_script, i_post_script => :post_script,\n"
          "                            i_note => :note, i_is_show => :is_show, i_short_title => :short_title,\n"
          "                            i_report_icon => :report_icon, i_report_type => :report_type,\n"
          "                            i_excel_template => :excel_template, i_login => :login,\n"
          "                            i_report_date => :report_date, i_is_log => :is_log)"};
}

TRowSet::Definition ReportDefinition() {
  return {"odsLoadReport", "select report_id, menu_caption, dfm_id from rm_report where dfm_id = :dfm_id", "rm_report",
          "call pck_report.report_insert(i_report_id => :report_id, i_menu_caption => :menu_caption,\n"
          "                              i_dfm_id => :dfm_id)",
          "call pck_report.report_update(i_report_id => :report_id, i_menu_caption => :menu_caption,\n"
          "                              i_dfm_id => :dfm_id)"};
}

// report_id_pipeline_id is built as "<report_id>_<pipeline_id>" and is read back by the
// before-post handler that TdmSaveLoad installs.
TRowSet::Definition PipelineDefinition() {
  return {"odsLoadPipeline",
          "select p.pipeline_id, p.sql_text, p.pipeline_name, p.report_id, p.pipeline_order, p.pipeline_type,\n"
          "       p.master_pipeline_id, p.report_id || '_' || p.pipeline_id as report_id_pipeline_id\n"
          "  from rm_pipeline p\n"
          "  join rm_report r on r.report_id = p.report_id\n"
          " where r.dfm_id = :dfm_id",
          "rm_pipeline",
          "call pck_report.pipeline_insert(i_pipeline_id => :pipeline_id, i_sql_text => :sql_text,\n"
          "                                i_pipeline_name => :pipeline_name, i_report_id => :report_id,\n"
          "                                i_master_pipeline_id => :master_pipeline_id,\n"
          "                                i_pipeline_order => :pipeline_order, i_pipeline_type => :pipeline_type)",
          "call pck_report.pipeline_update(i_pipeline_id => :pipeline_id, i_sql_text => :sql_text,\n"
          "                                i_pipeline_name => :pipeline_name, i_pipeline_order => :pipeline_order,\n"
          "                                i_pipeline_type => :pipeline_type,\n"
          "                                i_master_pipeline_id => :master_pipeline_id)"};
}

// On insert, a null is_centralized is sent as 0 through coalesce; the update call leaves
// is_centralized out.
TRowSet::Definition VariablesDefinition() {
  return {"odsLoadVariables",
          "select variable_id, sql_text, var_title, var_type, var_field_list, var_field, is_visible,\n"
          "       var_variants_type, default_value, is_centralized\n"
          "  from rm_variables",
          "rm_variables",
          "call pck_report.variables_insert(i_variable_id => :variable_id, i_sql_text => :sql_text,\n"
          "                                 i_var_title => :var_title, i_var_type => :var_type,\n"
          "                                 i_var_field_list => :var_field_list, i_var_field => :var_field,\n"
          "                                 i_is_visible => :is_visible, i_var_variants_type => :var_variants_type,\n"
          "                                 i_default_value => :default_value,\n"
          "                                 i_is_centralized => coalesce(:is_centralized, 0))",
          "call pck_report.variables_update(i_variable_id => :variable_id, i_sql_text => :sql_text,\n"
          "                                 i_var_title => :var_title, i_var_type => :var_type,\n"
          "                                 i_var_field_list => :var_field_list, i_var_field => :var_field,\n"
          "                                 i_is_visible => :is_visible, i_var_variants_type => :var_variants_type,\n"
          "                                 i_default_value => :default_value)"};
}

// A link keeps its place once made: there is no update call.
TRowSet::Definition LinksDefinition() {
  // The empty update text makes ApplyUpdates skip modified links. The insert sends only folder_id
  // and dfm_id, not menu_order or the link id.
  return {"odsLoadLinks",
          "select rmfolder_rmdfm_id, folder_id, dfm_id, menu_order from rmfolder_rmdfm where dfm_id = :dfm_id",
          "rmfolder_rmdfm", "call pck_report.dfm_link_insert(i_dst_folder_id => :folder_id, i_dfm_id => :dfm_id)", ""};
}

// The update names the report as well: a variable may serve several reports.
TRowSet::Definition QueryVariableDefinition() {
  // dfm_report_variables_id joins the dfm, report and variable ids with "_"; pipeline_id is a
  // typed null column.
  return {"odsLoadQueryVariable",
          "select q.variable_id, q.report_id, q.caption, q.variable_order,\n"
          "       r.dfm_id || '_' || q.report_id || '_' || q.variable_id as dfm_report_variables_id,\n"
          "       cast(null as varchar(12)) as pipeline_id\n"
          "  from rm_query_variables q\n"
          "  join rm_report r on r.report_id = q.report_id\n"
          " where r.dfm_id = :dfm_id",
          "rm_query_variables",
          "call pck_report.query_variables_insert(i_variable_id => :variable_id, i_report_id => :report_id,\n"
          "                                       i_caption => :caption, i_variable_order => :variable_order)",
          "call pck_report.query_variables_update(i_variable_id => :variable_id, i_caption => :caption,\n"
          "                                       i_variable_order => :variable_order, i_report_id => :report_id)"};
}

TRowSet::Definition ReportAccessDefinition() {
  return {"odsLoadReportAccess", "select rm_dfm_access_id, dfm_id, role_mask from rm_dfm_access where dfm_id = :dfm_id",
          "rm_dfm_access",
          "call pck_report.report_access_insert(i_role_mask => :role_mask, i_dfm_id => :dfm_id,\n"
          "                                     i_rm_dfm_access_id => :rm_dfm_access_id)",
          "call pck_report.report_access_update(i_role_mask => :role_mask, i_dfm_id => :dfm_id,\n"
          "                                     i_rm_dfm_access_id => :rm_dfm_access_id)"};
}

TRowSet::Definition FolderAccessDefinition() {
  return {"odsLoadFolderAccess",
          "select a.rm_folder_access_id, a.folder_id, a.role_mask\n"
          "  from rm_folder_access a\n"
          " where a.folder_id in (select l.folder_id from rmfolder_rmdfm l where l.dfm_id = :dfm_id)",
          "rm_folder_access",
          "call pck_report.folder_access_insert(i_role_mask => :role_mask, i_folder_id => :folder_id,\n"
          "                                     i_rm_folder_access_id => :rm_folder_access_id)",
          "call pck_report.folder_access_update(i_role_mask => :role_mask, i_folder_id => :folder_id,\n"
          "                                     i_rm_folder_access_id => :rm_folder_access_id)"};
}

TRowSet::Definition ShowLogDefinition() {
  // No updating table and no calls, so this row set only reads. Its variable is named i_dfm_id,
  // and all its fields are Plain because no columns are looked up.
  return {"odsShowLog", "select is_show, is_log from rm_dfm where dfm_id = :i_dfm_id", "", "", ""};
}

TRowSet::Definition ReportFromPipelineDefinition() {
  // Read-only as well: selects the report_id of the pipeline bound as pipeline_id.
  return {"odsGetReportFromPipeline",
          "select report_id\n"
          "from rm_pipeline \n"
          "where pipeline_id = :pipeline_id",
          "", "", ""};
}

// Held by TdmSaveLoad as plain queries rather than row sets, so they have no fields or row states.
constexpr const char* kDelOldReportSql = "call pck_report.form_delete_all(i_dfm_id => :i_dfm_id)";
constexpr const char* kAfterLoadReportSql = "call pck_report.clear_empty_blob()";

}  // namespace

// --- TRowSet ---

TRowSet::TRowSet(db::Session& session, Definition definition) : session_(session), definition_(std::move(definition)) {}

// Names match without regard to ASCII case, so setting DFM_ID after dfm_id replaces the value. A
// new name is appended after the earlier ones.
void TRowSet::SetVariable(std::string_view name, db::Value value) {
  for (auto& [known, current] : variables_) {
    if (platform::encoding::EqualsIgnoreCaseAscii(known, name)) {
      current = std::move(value);
      return;
    }
  }
  variables_.emplace_back(std::string(name), std::move(value));
}

void TRowSet::LoadColumnKinds() {
  // Kinds are loaded once per row set; Close does not reset kindsLoaded_, so a reopen reuses them.
  if (kindsLoaded_) return;
  tableColumns_.clear();
  // With no updating table there is no catalogue query, and every field stays Plain.
  if (!definition_.updatingTable.empty()) {
    db::Query query(session_, kColumnTypesSql);
    // to_regclass resolves the name through the search path and yields null for an unknown table.
    // Then no rows come back and all fields are Plain.
    query.SetVariable("table_name", definition_.updatingTable);
    query.Execute();
    for (int row = 0; row < query.RowCount(); ++row) {
      tableColumns_.push_back(
          {query.Field(row, "column_name").AsString(),
           KindOfType(query.Field(row, "type_name").AsString(), query.Field(row, "type_mod").AsInt())});
    }
  }
  kindsLoaded_ = true;
}

TFieldKind TRowSet::KindOf(const std::string& column) const {
  for (const TRowSetField& known : tableColumns_) {
    if (platform::encoding::EqualsIgnoreCaseAscii(known.name, column)) return known.kind;
  }
  return TFieldKind::Plain;
}

void TRowSet::Open() {
  // Open on an active row set does nothing and keeps its edits and row states; Close it first to
  // re-read.
  if (active_) return;
  LoadColumnKinds();
  db::Query query(session_, definition_.selectSql);
  // Every variable set so far is bound, whether or not the select names it.
  for (const auto& [name, value] : variables_) query.SetVariable(name, value);
  query.Execute();
  fields_.clear();
  for (int i = 0; i < query.FieldCount(); ++i) {
    std::string name = query.FieldName(i);
    // The kind comes from the table column of the same name, compared without ASCII case, so a
    // computed column such as report_id_pipeline_id is Plain.
    const TFieldKind kind = KindOf(name);
    fields_.push_back({std::move(name), kind});
  }
  rows_.clear();
  for (int r = 0; r < query.RowCount(); ++r) {
    Row row;
    row.values.reserve(fields_.size());
    // Values are copied out of the query, so the rows stay readable after the query object is
    // gone.
    for (int i = 0; i < query.FieldCount(); ++i) row.values.push_back(query.Field(r, i));
    rows_.push_back(std::move(row));
  }
  // The first row becomes current; an empty result leaves no current row (-1).
  current_ = rows_.empty() ? -1 : 0;
  state_ = EditState::Browse;
  active_ = true;
}

void TRowSet::Close() {
  // Close drops rows, fields and any edit in progress, but keeps the variables and the column
  // kinds.
  active_ = false;
  fields_.clear();
  rows_.clear();
  current_ = -1;
  state_ = EditState::Browse;
  buffer_ = Row{};
}

int TRowSet::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (platform::encoding::EqualsIgnoreCaseAscii(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

void TRowSet::RequireActive() const { Assert(active_, Name() + ": Cannot perform this operation on a closed dataset"); }

int TRowSet::RequireField(std::string_view name) const {
  RequireActive();
  const int index = FieldIndex(name);
  Assert(index >= 0, Name() + ": Field '" + std::string(name) + "' not found");
  return index;
}

// Compares the string form of each value exactly, and the first match wins. With no match, the
// current row stays where it was.
bool TRowSet::Locate(std::string_view column, std::string_view value) {
  const int index = RequireField(column);
  Assert(!Editing(), Name() + ": a row is being edited");
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].values[index].AsString() == value) {
      current_ = static_cast<int>(r);
      return true;
    }
  }
  return false;
}

void TRowSet::Edit() {
  RequireActive();
  Assert(current_ >= 0, Name() + ": no current row to edit");
  // The current row is copied into the buffer; changes reach rows_ only on Post, and Cancel
  // discards them.
  buffer_ = rows_[current_];
  state_ = EditState::Edit;
}

void TRowSet::Insert() {
  RequireActive();
  // The buffer gets one default Value per field, the same value SetFieldText stores for empty
  // text, and is already marked Inserted.
  buffer_ = Row{std::vector<db::Value>(fields_.size()), RowState::Inserted};
  state_ = EditState::Insert;
}

void TRowSet::Post() {
  Assert(Editing(), Name() + ": Dataset not in edit or insert mode");
  // The handler runs while the row set is still editing, so it reads the buffer through FieldValue
  // and may change it with SetFieldValue.
  if (beforePost_) beforePost_(*this);
  if (state_ == EditState::Insert) {
    rows_.push_back(std::move(buffer_));
    // An inserted row is appended at the end and becomes the current row.
    current_ = static_cast<int>(rows_.size()) - 1;
  } else {
    // A row that is already Inserted stays Inserted when edited again, so it still goes to the
    // insert call rather than the update.
    if (buffer_.state == RowState::Unchanged) buffer_.state = RowState::Modified;
    rows_[current_] = std::move(buffer_);
  }
  buffer_ = Row{};
  state_ = EditState::Browse;
}

void TRowSet::Cancel() {
  buffer_ = Row{};
  state_ = EditState::Browse;
}

const db::Value& TRowSet::FieldValue(std::string_view name) const {
  const int index = RequireField(name);
  // While editing, reads come from the buffer, so a before-post handler sees changes that are not
  // yet posted.
  if (Editing()) return buffer_.values[index];
  Assert(current_ >= 0, Name() + ": no current row");
  return rows_[current_].values[index];
}

const db::Value& TRowSet::RowValue(int row, std::string_view name) const {
  const int index = RequireField(name);
  Assert(row >= 0 && row < RowCount(), Name() + ": row " + std::to_string(row) + " out of range");
  return rows_[row].values[index];
}

void TRowSet::SetFieldValue(std::string_view name, db::Value value) {
  const int index = RequireField(name);
  Assert(Editing(), Name() + ": Dataset not in edit or insert mode");
  buffer_.values[index] = std::move(value);
}

void TRowSet::SetFieldText(std::string_view name, std::string text) {
  // An empty string is stored as the default Value, so "" and an absent value are sent alike.
  SetFieldValue(name, text.empty() ? db::Value() : db::Value(std::move(text)));
}

bool TRowSet::UpdatesPending() const {
  for (const Row& row : rows_) {
    // Any inserted or modified row counts, even when its definition has no call for that state.
    if (row.state != RowState::Unchanged) return true;
  }
  return false;
}

void TRowSet::Execute(const std::string& sql, const Row& row) {
  db::Query query(session_, sql);
  // Binds each field by its name to the row's value at the same index.
  for (std::size_t i = 0; i < fields_.size(); ++i) query.SetVariable(fields_[i].name, row.values[i]);
  query.Execute();
}

void TRowSet::ApplyUpdates() {
  Assert(!Editing(), Name() + ": a row is being edited");
  for (const Row& row : rows_) {
    // Rows are sent in their stored order. A state whose call text is empty is skipped, and row
    // states stay as they are until CommitUpdates.
    if (row.state == RowState::Inserted && !definition_.insertSql.empty()) Execute(definition_.insertSql, row);
    if (row.state == RowState::Modified && !definition_.updateSql.empty()) Execute(definition_.updateSql, row);
  }
}

void TRowSet::CommitUpdates() {
  // Marks every row Unchanged without touching the database.
  for (Row& row : rows_) row.state = RowState::Unchanged;
}

// --- TdmSaveLoad ---

TdmSaveLoad::TdmSaveLoad(db::Session& session)
    : session_(session),
      odsLoadMenu(session, MenuDefinition()),
      odsLoadFolder(session, FolderDefinition()),
      odsLoadDFM(session, DfmDefinition()),
      odsLoadReport(session, ReportDefinition()),
      odsLoadPipeline(session, PipelineDefinition()),
      odsLoadVariables(session, VariablesDefinition()),
      odsLoadLinks(session, LinksDefinition()),
      odsLoadQueryVariable(session, QueryVariableDefinition()),
      odsLoadReportAccess(session, ReportAccessDefinition()),
      odsLoadFolderAccess(session, FolderAccessDefinition()),
      odsShowLog(session, ShowLogDefinition()),
      odsGetReportFromPipeline(session, ReportFromPipelineDefinition()),
      oqryDelOldReport(session, kDelOldReportSql),
      oqryAfterLoadReport(session, kAfterLoadReportSql) {
  // A pipeline's directory and key are "<report_id>_<pipeline_id>"; the key decides the id.
  odsLoadPipeline.SetBeforePost([](TRowSet& pipeline) {
    // Example: key "12_345" sets PIPELINE_ID to "345". Only the first "_" splits, so "12_3_4"
    // gives "3_4", and a key without "_" leaves the id as it was.
    const std::string key = pipeline.FieldValue("REPORT_ID_PIPELINE_ID").AsString();
    const std::size_t cut = key.find('_');
    if (cut != std::string::npos) pipeline.SetFieldText("PIPELINE_ID", key.substr(cut + 1));
  });
}

void TdmSaveLoad::ApplyUpdates(std::initializer_list<TRowSet*> rowSets) {
  for (TRowSet* rowSet : rowSets) {
    // A null entry fails the assertion, possibly after earlier row sets have already sent their
    // calls.
    Assert(rowSet != nullptr, "TdmSaveLoad::ApplyUpdates needs row sets");
    rowSet->ApplyUpdates();
  }
  // States are cleared only after every row set was applied, so an exception in any of them leaves
  // all of their changes pending.
  for (TRowSet* rowSet : rowSets) rowSet->CommitUpdates();
}

}  // namespace shared
