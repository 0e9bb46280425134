#include "tarvix/cTVXServiceScript.h"

#include <charconv>

#include "platform/encoding.h"
#include "shared/uAssert.h"
#include "tarvix/cParseArchiv.h"

namespace tarvix {

namespace {

// Objects of the schema owner: what the patch user owns outside the system schemas.
#define TVX_OWN_TABLES                                                                                   \
  "select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "           \
  "where c.relowner = to_regrole(current_user) and c.relkind in ('r', 'm') and c.relpersistence <> 't' " \
  "and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\\_%'"

// The tablespace a relation's files are in: a relation without its own sits in the database's default.
#define TVX_WHERE_STORED(rel)                                           \
  "(select spcname from pg_tablespace where oid = coalesce(nullif(" rel \
  ".reltablespace, 0), (select "                                        \
  "dattablespace from pg_database where datname = current_database())))"

}  // namespace

// Each script is one line, as the scripts always were; the server has no separate index, large-object
// or recycle-bin storage settings of the same kind, so each does the nearest thing:
// 850 moves the indexes into tablespace krt_index (a failure stops the script), 851 moves the
// tables that hold large values (a bytea or text column and values stored out of line; text is
// the everyday string type too, so the column type alone says nothing) into krt_blob, failures
// ignored per table. Both skip, saying why, when their tablespace is missing or the user may not
// create in it: a cluster may carry one made for another database. 852 rebuilds every index (failures ignored), 930
// re-runs the language validator of every function and checks every view (problems reported as warnings, as a schema
// recompilation does not fail), 940 gathers statistics, 960 has nothing to purge.
const std::vector<std::string>& ServiceScriptTable() {
  static const std::vector<std::string> table = {
      "7",
      "850_move_index.sql##do $$ declare v record; begin "
      "if not exists (select 1 from pg_tablespace where spcname = 'krt_index') then "
      "raise notice 'Табличного простору krt_index немає: індекси залишаються на місці'; return; end if; "
      "if not has_tablespace_privilege('krt_index', 'create') then "
      "raise notice 'Немає права створювати об''єкти в табличному просторі krt_index: індекси залишаються на місці'; "
      "return; end if; "
      "for v in select n.nspname, i.relname from pg_index x join pg_class i on i.oid = x.indexrelid "
      "join pg_class t on t.oid = x.indrelid join pg_namespace n on n.oid = i.relnamespace "
      "where t.relowner = to_regrole(current_user) and t.relpersistence <> 't' and t.relkind = 'r' "
      "and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\\_%' "
      "and " TVX_WHERE_STORED("i") " <> 'krt_index' loop raise notice '%', v.relname; "
      "execute format('alter index %I.%I set tablespace krt_index', v.nspname, v.relname); end loop; end $$;",
      "851_move_blobfiled_into_other_tablespace.sql##do $$ declare v record; begin "
      "if not exists (select 1 from pg_tablespace where spcname = 'krt_blob') then "
      "raise notice 'Табличного простору krt_blob немає: таблиці залишаються на місці'; return; end if; "
      "if not has_tablespace_privilege('krt_blob', 'create') then "
      "raise notice 'Немає права створювати об''єкти в табличному просторі krt_blob: таблиці залишаються на місці'; "
      "return; end if; "
      "for v in select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "where c.relowner = to_regrole(current_user) and c.relkind = 'r' and c.relpersistence <> 't' "
      "and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\\_%' "
      "and c.reltoastrelid <> 0 and pg_relation_size(c.reltoastrelid) > 0 "
      "and exists (select 1 from pg_attribute a where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
      "and a.atttypid in ('bytea'::regtype, 'text'::regtype)) "
      "and " TVX_WHERE_STORED("c") " <> 'krt_blob' loop begin "
      "execute format('alter table %I.%I set tablespace krt_blob', v.nspname, v.relname); "
      "raise notice '%', v.relname; exception when others then null; end; end loop; end $$;",
      "852_rebuild_all_index.sql##do $$ declare v record; begin "
      "for v in select n.nspname, i.relname from pg_class i join pg_namespace n on n.oid = i.relnamespace "
      "where i.relkind = 'i' and i.relowner = to_regrole(current_user) and i.relpersistence <> 't' "
      "and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\\_%' loop begin "
      "execute format('reindex index %I.%I', v.nspname, v.relname); "
      "exception when others then null; end; end loop; end $$;",
      "930_obj_recompile.sql##do $$ declare v record; begin "
      "for v in select p.oid, p.oid::regprocedure::text as name, l.lanvalidator from pg_proc p "
      "join pg_language l on l.oid = p.prolang join pg_namespace n on n.oid = p.pronamespace "
      "where p.proowner = to_regrole(current_user) and l.lanvalidator <> 0 "
      "and n.nspname not in ('pg_catalog', 'information_schema') loop begin "
      "execute format('select %s(%s)', v.lanvalidator::regproc, v.oid); "
      "exception when others then raise warning 'invalid function %: %', v.name, sqlerrm; end; end loop; "
      "for v in select format('%I.%I', n.nspname, c.relname) as name from pg_class c "
      "join pg_namespace n on n.oid = c.relnamespace where c.relkind = 'v' and c.relowner = to_regrole(current_user) "
      "and n.nspname not in ('pg_catalog', 'information_schema') loop begin "
      "execute format('select * from %s limit 0', v.name); "
      "exception when others then raise warning 'invalid view %: %', v.name, sqlerrm; end; end loop; end $$;",
      "940_analyze_table_qv.sql##do $$ declare v record; begin for v in " TVX_OWN_TABLES
      " loop execute format('analyze %I.%I', v.nspname, v.relname); end loop; end $$;",
      "960_purge_recyclebin.sql##do $$ begin null; end $$;",
  };
  return table;
}

#undef TVX_OWN_TABLES
#undef TVX_WHERE_STORED

TcServiceScripts::TcServiceScripts() { Build(ServiceScriptTable()); }

TcServiceScripts::TcServiceScripts(const std::vector<std::string>& table) { Build(table); }

void TcServiceScripts::Build(const std::vector<std::string>& table) {
  const std::string countText = table.empty() ? std::string() : table[0];
  int count = 0;
  const auto [end, ec] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
  if (countText.empty() || ec != std::errc() || end != countText.data() + countText.size()) {
    throw shared::EConvertError("\"" + countText + "\" is not a valid integer value");
  }
  for (int i = 2; i <= count && i - 1 < static_cast<int>(table.size()); ++i) {
    const std::string& entry = table[static_cast<std::size_t>(i - 1)];
    const std::size_t separator = entry.find("##");
    if (separator == std::string::npos) continue;
    const std::string name = entry.substr(0, separator);
    const std::string script = entry.substr(separator + 2);
    auto found = scripts_.begin();
    for (; found != scripts_.end(); ++found) {
      if (platform::encoding::EqualsIgnoreCaseUtf8(found->first, name)) break;
    }
    if (script.empty()) {
      if (found != scripts_.end()) scripts_.erase(found);
    } else if (found != scripts_.end()) {
      found->second = script;
    } else {
      scripts_.emplace_back(name, script);
    }
  }
}

bool TcServiceScripts::IsServiceScript(const std::string& name) const {
  for (const auto& [scriptName, script] : scripts_) {
    if (platform::encoding::EqualsIgnoreCaseUtf8(scriptName, name)) return !script.empty();
  }
  return false;
}

std::unique_ptr<IScriptIterator> TcServiceScripts::GetIterator() const {
  return std::make_unique<TcScriptIterator>(scripts_);
}

std::string TcScriptIterator::CurrentScript() {
  if (position_ < 0 || position_ >= static_cast<int>(scripts_.size())) return {};
  return scripts_[static_cast<std::size_t>(position_)].second;
}

std::string TcScriptIterator::CurrentName() {
  if (position_ < 0 || position_ >= static_cast<int>(scripts_.size())) return {};
  return scripts_[static_cast<std::size_t>(position_)].first;
}

}  // namespace tarvix
