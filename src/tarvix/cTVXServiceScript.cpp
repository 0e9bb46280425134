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

}  // namespace

// Each script is one line, as the scripts always were; the server has no separate index, large-object
// or recycle-bin storage settings of the same kind, so each does the nearest thing:
// 850 moves the indexes into tablespace krt_index when that tablespace exists (a failure stops
// the script), 851 moves tables with large-object columns into tablespace krt_blob when it exists
// (failures ignored per table), 852 rebuilds every index (failures ignored), 930 re-runs the
// language validator of every function and checks every view (problems reported as warnings,
// as a schema recompilation does not fail), 940 gathers statistics, 960 has nothing to purge.
const std::vector<std::string>& ServiceScriptTable() {
  static const std::vector<std::string> table = {
      "7",
      "850_move_index.sql##do $$ declare v record; begin "
      "if not exists (select 1 from pg_tablespace where spcname = 'krt_index') then "
      "raise notice 'tablespace krt_index is absent, indexes stay where they are'; return; end if; "
      "for v in select n.nspname, i.relname from pg_index x join pg_class i on i.oid = x.indexrelid "
      "join pg_class t on t.oid = x.indrelid join pg_namespace n on n.oid = i.relnamespace "
      "left join pg_tablespace s on s.oid = i.reltablespace "
      "where t.relowner = to_regrole(current_user) and t.relpersistence <> 't' and t.relkind = 'r' "
      "and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\\_%' "
      "and coalesce(s.spcname, '') <> 'krt_index' loop raise notice '%', v.relname; "
      "execute format('alter index %I.%I set tablespace krt_index', v.nspname, v.relname); end loop; end $$;",
      "851_move_blobfiled_into_other_tablespace.sql##do $$ declare v record; begin "
      "if not exists (select 1 from pg_tablespace where spcname = 'krt_blob') then return; end if; "
      "for v in select distinct n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
      "where c.relowner = to_regrole(current_user) and c.relkind = 'r' and c.relpersistence <> 't' "
      "and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg\\_%' "
      "and a.atttypid in ('bytea'::regtype, 'text'::regtype) loop begin "
      "execute format('alter table %I.%I set tablespace krt_blob', v.nspname, v.relname); "
      "exception when others then null; end; end loop; end $$;",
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
