-- The report-module package as it stands before the module's 2.0.9.0 update: the routines that
-- write the report tables, called with named arguments (i_menu_id => ...). Nothing here
-- commits; the caller decides.

CREATE SCHEMA pck_report;

CREATE PROCEDURE pck_report.menu_insert(i_menu_id varchar, i_menu_name varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_menu (menu_id, menu_name) VALUES (i_menu_id, i_menu_name);
END;
$$;

CREATE PROCEDURE pck_report.menu_update(i_menu_id varchar, i_menu_name varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_menu SET menu_name = i_menu_name WHERE menu_id = i_menu_id;
END;
$$;

CREATE PROCEDURE pck_report.folder_insert(i_folder_id varchar, i_menu_id varchar, i_folder_name varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_folder (folder_id, menu_id, folder_name) VALUES (i_folder_id, i_menu_id, i_folder_name);
END;
$$;

CREATE PROCEDURE pck_report.folder_update(i_folder_id varchar, i_menu_id varchar, i_folder_name varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_folder SET menu_id = i_menu_id, folder_name = i_folder_name WHERE folder_id = i_folder_id;
END;
$$;

CREATE PROCEDURE pck_report.form_insert(
  i_dfm_id varchar, i_title varchar, i_dfm text, i_pre_script text, i_post_script text, i_note varchar,
  i_is_show integer, i_short_title varchar, i_report_icon bytea, i_report_type integer, i_excel_template bytea,
  i_user_name varchar, i_report_date timestamp, i_is_log integer, i_is_read_only integer,
  i_menu_order integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_dfm (dfm_id, title, dfm, pre_script, post_script, note, is_show, short_title, report_icon,
                      report_type, excel_template, user_name, report_date, is_log, is_read_only, menu_order)
  VALUES (i_dfm_id, i_title, i_dfm, i_pre_script, i_post_script, i_note, coalesce(i_is_show, 1), i_short_title,
          i_report_icon, i_report_type, i_excel_template, i_user_name, i_report_date, coalesce(i_is_log, 0),
          coalesce(i_is_read_only, 0), i_menu_order);
END;
$$;

-- The read-only flag belongs to the installation: an update leaves it alone.
CREATE PROCEDURE pck_report.form_update(
  i_dfm_id varchar, i_title varchar, i_dfm text, i_pre_script text, i_post_script text, i_note varchar,
  i_is_show integer, i_short_title varchar, i_report_icon bytea, i_report_type integer, i_excel_template bytea,
  i_user_name varchar, i_report_date timestamp, i_is_log integer, i_menu_order integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_dfm
     SET title = i_title, dfm = i_dfm, pre_script = i_pre_script, post_script = i_post_script, note = i_note,
         is_show = coalesce(i_is_show, 1), short_title = i_short_title, report_icon = i_report_icon,
         report_type = i_report_type, excel_template = i_excel_template, user_name = i_user_name,
         report_date = i_report_date, is_log = coalesce(i_is_log, 0),
         menu_order = coalesce(i_menu_order, menu_order)
   WHERE dfm_id = i_dfm_id;
END;
$$;

CREATE PROCEDURE pck_report.report_insert(i_report_id varchar, i_menu_caption varchar, i_dfm_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_report (report_id, menu_caption, dfm_id) VALUES (i_report_id, i_menu_caption, i_dfm_id);
END;
$$;

CREATE PROCEDURE pck_report.report_update(i_report_id varchar, i_menu_caption varchar, i_dfm_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_report SET menu_caption = i_menu_caption, dfm_id = i_dfm_id WHERE report_id = i_report_id;
END;
$$;

CREATE PROCEDURE pck_report.pipeline_insert(
  i_pipeline_id varchar, i_sql_text varchar, i_pipeline_name varchar, i_report_id varchar,
  i_master_pipeline_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_pipeline (pipeline_id, sql_text, pipeline_name, report_id, master_pipeline_id)
  VALUES (i_pipeline_id, i_sql_text, i_pipeline_name, i_report_id, i_master_pipeline_id);
END;
$$;

CREATE PROCEDURE pck_report.pipeline_update(
  i_pipeline_id varchar, i_sql_text varchar, i_pipeline_name varchar, i_pipeline_order integer,
  i_pipeline_type integer, i_master_pipeline_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_pipeline
     SET sql_text = i_sql_text, pipeline_name = i_pipeline_name, pipeline_order = i_pipeline_order,
         pipeline_type = i_pipeline_type, master_pipeline_id = i_master_pipeline_id
   WHERE pipeline_id = i_pipeline_id;
END;
$$;

CREATE PROCEDURE pck_report.variables_insert(
  i_variable_id varchar, i_sql_text varchar, i_var_title varchar, i_var_type integer, i_var_field_list varchar,
  i_var_field varchar, i_is_visible integer, i_var_variants_type integer, i_default_value varchar,
  i_is_centralized integer)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_variables (variable_id, sql_text, var_title, var_type, var_field_list, var_field, is_visible,
                            var_variants_type, default_value, is_centralized)
  VALUES (i_variable_id, i_sql_text, i_var_title, i_var_type, i_var_field_list, i_var_field, i_is_visible,
          i_var_variants_type, i_default_value, coalesce(i_is_centralized, 0));
END;
$$;

-- Whether a variable is centralized is decided where it was first installed.
CREATE PROCEDURE pck_report.variables_update(
  i_variable_id varchar, i_sql_text varchar, i_var_title varchar, i_var_type integer, i_var_field_list varchar,
  i_var_field varchar, i_is_visible integer, i_var_variants_type integer, i_default_value varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_variables
     SET sql_text = i_sql_text, var_title = i_var_title, var_type = i_var_type, var_field_list = i_var_field_list,
         var_field = i_var_field, is_visible = i_is_visible, var_variants_type = i_var_variants_type,
         default_value = i_default_value
   WHERE variable_id = i_variable_id;
END;
$$;

-- Puts a form into a folder, last in the folder's order. A form already in the folder stays
-- where it is, so that a repeated import never duplicates a link.
CREATE PROCEDURE pck_report.dfm_link_insert(i_dst_folder_id varchar, i_dfm_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rmfolder_rmdfm (folder_id, dfm_id, menu_order)
  SELECT i_dst_folder_id, i_dfm_id, coalesce(max(menu_order), 0) + 1
    FROM rmfolder_rmdfm
   WHERE folder_id = i_dst_folder_id
  ON CONFLICT (folder_id, dfm_id) DO NOTHING;
END;
$$;

CREATE PROCEDURE pck_report.query_variables_insert(
  i_variable_id varchar, i_report_id varchar, i_caption varchar, i_variable_order integer)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_query_variables (variable_id, report_id, caption, variable_order)
  VALUES (i_variable_id, i_report_id, i_caption, i_variable_order);
END;
$$;

CREATE PROCEDURE pck_report.query_variables_update(
  i_variable_id varchar, i_caption varchar, i_variable_order integer)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_query_variables
     SET caption = i_caption, variable_order = i_variable_order
   WHERE variable_id = i_variable_id;
END;
$$;

CREATE PROCEDURE pck_report.report_access_insert(i_role_mask bigint, i_dfm_id varchar, i_rm_dfm_access_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_dfm_access (rm_dfm_access_id, dfm_id, role_mask) VALUES (i_rm_dfm_access_id, i_dfm_id, i_role_mask);
END;
$$;

CREATE PROCEDURE pck_report.report_access_update(i_role_mask bigint, i_dfm_id varchar, i_rm_dfm_access_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_dfm_access SET dfm_id = i_dfm_id, role_mask = i_role_mask WHERE rm_dfm_access_id = i_rm_dfm_access_id;
END;
$$;

CREATE PROCEDURE pck_report.folder_access_insert(
  i_role_mask bigint, i_folder_id varchar, i_rm_folder_access_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_folder_access (rm_folder_access_id, folder_id, role_mask)
  VALUES (i_rm_folder_access_id, i_folder_id, i_role_mask);
END;
$$;

CREATE PROCEDURE pck_report.folder_access_update(
  i_role_mask bigint, i_folder_id varchar, i_rm_folder_access_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_folder_access SET folder_id = i_folder_id, role_mask = i_role_mask
   WHERE rm_folder_access_id = i_rm_folder_access_id;
END;
$$;

-- Empties a form before its definition is loaded again: its reports go, with their pipelines
-- and query variables. The form's own row stays (it is updated next, keeping what the import
-- does not bring), and so do its folder links and access rights, which belong to the
-- installation rather than to the reference database.
CREATE PROCEDURE pck_report.form_delete_all(i_dfm_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM rm_query_variables q
   USING rm_report r
   WHERE r.report_id = q.report_id AND r.dfm_id = i_dfm_id;
  DELETE FROM rm_pipeline p
   USING rm_report r
   WHERE r.report_id = p.report_id AND r.dfm_id = i_dfm_id;
  DELETE FROM rm_report WHERE dfm_id = i_dfm_id;
END;
$$;

-- A zero-length large object means "none".
CREATE PROCEDURE pck_report.clear_empty_blob()
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_dfm
     SET dfm = nullif(dfm, ''),
         pre_script = nullif(pre_script, ''),
         post_script = nullif(post_script, ''),
         report_icon = nullif(report_icon, ''::bytea),
         excel_template = nullif(excel_template, ''::bytea)
   WHERE length(dfm) = 0 OR length(pre_script) = 0 OR length(post_script) = 0
      OR length(report_icon) = 0 OR length(excel_template) = 0;
END;
$$;
