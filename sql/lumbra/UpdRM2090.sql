-- Brings the report module to version 2.0.9.0. Runs as the schema owner, in text order; a
-- statement that fails is reported and the run goes on with the next one.
-- The whole update is one transaction, which the caller commits when no statement failed and
-- rolls back otherwise: a run stopped or failed at any point leaves the module as it was, so
-- that the next run starts from the same place. Hence no section commits on its own.

-- ===== 010_RM_RELATION_TYPE.sql =====
CREATE TABLE rm_relation_type (
  relation_type_name varchar(40) NOT NULL,
  relation_type_id   numeric(2)  NOT NULL,
  CONSTRAINT rm_relation_type_pk PRIMARY KEY (relation_type_id)
);
COMMENT ON COLUMN rm_relation_type.relation_type_name IS 'Назва типу зв''язку змінних';
COMMENT ON COLUMN rm_relation_type.relation_type_id IS 'Ідентифікатор типу зв''язку змінних';

-- ===== 015_RM_VARIABLES_RELATION.sql =====
-- How the values of two variables of a report must relate (the first greater than the second,
-- or less).
CREATE TABLE rm_variables_relation (
  report_id               varchar(12) NOT NULL,
  relation_type_id        numeric(2)  NOT NULL,
  variable_id_1           varchar(12) NOT NULL,
  variable_id_2           varchar(12) NOT NULL,
  rm_variablesrelation_id varchar(12) NOT NULL,
  CONSTRAINT rm_variables_relation_pk PRIMARY KEY (rm_variablesrelation_id),
  CONSTRAINT rm_variables_relation_type_fk FOREIGN KEY (relation_type_id)
    REFERENCES rm_relation_type (relation_type_id),
  CONSTRAINT rm_variables_relation_report_fk FOREIGN KEY (report_id) REFERENCES rm_report (report_id),
  CONSTRAINT rm_variables_relation_var1_fk FOREIGN KEY (variable_id_1) REFERENCES rm_variables (variable_id),
  CONSTRAINT rm_variables_relation_var2_fk FOREIGN KEY (variable_id_2) REFERENCES rm_variables (variable_id)
);
COMMENT ON COLUMN rm_variables_relation.report_id IS 'Розділ звіту';
COMMENT ON COLUMN rm_variables_relation.relation_type_id IS 'Тип зв''язку';
COMMENT ON COLUMN rm_variables_relation.variable_id_1 IS 'Перша змінна';
COMMENT ON COLUMN rm_variables_relation.variable_id_2 IS 'Друга змінна';
COMMENT ON COLUMN rm_variables_relation.rm_variablesrelation_id IS 'Ідентифікатор зв''язку';
-- The report viewers read the module's tables through the schema's read-only role.
DO $$
BEGIN
  EXECUTE format('GRANT SELECT ON rm_relation_type, rm_variables_relation TO %I',
                 lower('um_' || current_user || '_report_ro'));
END;
$$;

-- ===== 016_PCK_REPORT.sql =====
CREATE PROCEDURE pck_report.variables_relation_insert(
  i_rm_variablesrelation_id varchar, i_report_id varchar, i_relation_type_id integer, i_variable_id_1 varchar,
  i_variable_id_2 varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_variables_relation (rm_variablesrelation_id, report_id, relation_type_id, variable_id_1,
                                     variable_id_2)
  VALUES (i_rm_variablesrelation_id, i_report_id, i_relation_type_id, i_variable_id_1, i_variable_id_2);
END;
$$;

CREATE PROCEDURE pck_report.variables_relation_delete(i_rm_variablesrelation_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM rm_variables_relation WHERE rm_variablesrelation_id = i_rm_variablesrelation_id;
END;
$$;

-- ===== 020_DICT_ERROR_CONSTRAINT_PIPELINE_ACCESS.sql =====
INSERT INTO dict_error_constraint (constraint_name, message_text)
VALUES ('rm_pipeline_pkey', 'Набір даних з таким ідентифікатором вже існує.'),
       ('rm_pipeline_report_id_fkey',
        'Набір даних має належати існуючому розділу звіту; розділ, що має набори даних, не можна видалити.'),
       ('rm_dfm_access_pkey', 'Право доступу до звіту з таким ідентифікатором вже існує.'),
       ('rm_dfm_access_dfm_id_fkey',
        'Право доступу можна надати лише до існуючого звіту; звіт, до якого надано доступ, не можна видалити.'),
       ('rm_folder_access_pkey', 'Право доступу до папки з таким ідентифікатором вже існує.'),
       ('rm_folder_access_folder_id_fkey',
        'Право доступу можна надати лише до існуючої папки; папку, до якої надано доступ, не можна видалити.')
ON CONFLICT (constraint_name) DO UPDATE SET message_text = excluded.message_text;

-- ===== 025_DICT_ERROR_CONSTRAINT_MENU_FOLDER.sql =====
INSERT INTO dict_error_constraint (constraint_name, message_text)
VALUES ('rm_menu_pkey', 'Меню з таким ідентифікатором вже існує.'),
       ('rm_folder_pkey', 'Папка з таким ідентифікатором вже існує.'),
       ('rm_folder_menu_id_fkey',
        'Папка має належати існуючому меню; меню, що має папки, не можна видалити.'),
       ('rmfolder_rmdfm_folder_id_dfm_id_key', 'Звіт уже є в цій папці.'),
       ('rmfolder_rmdfm_folder_id_fkey',
        'Звіт можна додати лише до існуючої папки; папку, що містить звіти, не можна видалити.'),
       ('rmfolder_rmdfm_dfm_id_fkey',
        'До папки можна додати лише існуючий звіт; звіт, що є в папках, не можна видалити.')
ON CONFLICT (constraint_name) DO UPDATE SET message_text = excluded.message_text;

-- ===== 030_RM_DFM_DROP_MENU_ORDER.sql =====
-- A form's place in the menu is the place of its folder link (rmfolder_rmdfm.menu_order).
ALTER TABLE rm_dfm DROP COLUMN menu_order;

-- ===== 035_PCK_REPORT.sql =====
DROP PROCEDURE pck_report.form_insert;
DROP PROCEDURE pck_report.form_update;

CREATE PROCEDURE pck_report.form_insert(
  i_dfm_id varchar, i_title varchar, i_dfm text, i_pre_script text, i_post_script text, i_note varchar,
  i_is_show integer, i_short_title varchar, i_report_icon bytea, i_report_type integer, i_excel_template bytea,
  i_user_name varchar, i_report_date timestamp, i_is_log integer, i_is_read_only integer)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_dfm (dfm_id, title, dfm, pre_script, post_script, note, is_show, short_title, report_icon,
                      report_type, excel_template, user_name, report_date, is_log, is_read_only)
  VALUES (i_dfm_id, i_title, i_dfm, i_pre_script, i_post_script, i_note, coalesce(i_is_show, 1), i_short_title,
          i_report_icon, i_report_type, i_excel_template, i_user_name, i_report_date, coalesce(i_is_log, 0),
          coalesce(i_is_read_only, 0));
END;
$$;

-- The read-only flag belongs to the installation: an update leaves it alone.
CREATE PROCEDURE pck_report.form_update(
  i_dfm_id varchar, i_title varchar, i_dfm text, i_pre_script text, i_post_script text, i_note varchar,
  i_is_show integer, i_short_title varchar, i_report_icon bytea, i_report_type integer, i_excel_template bytea,
  i_user_name varchar, i_report_date timestamp, i_is_log integer)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_dfm
     SET title = i_title, dfm = i_dfm, pre_script = i_pre_script, post_script = i_post_script, note = i_note,
         is_show = coalesce(i_is_show, 1), short_title = i_short_title, report_icon = i_report_icon,
         report_type = i_report_type, excel_template = i_excel_template, user_name = i_user_name,
         report_date = i_report_date, is_log = coalesce(i_is_log, 0)
   WHERE dfm_id = i_dfm_id;
END;
$$;

-- ===== 040_TBIUD_RM_DFM.sql =====
CREATE FUNCTION tbiud_rm_dfm() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF tg_op = 'DELETE' THEN
    INSERT INTO log_rm_dfm (operation, dfm_id, log_date, log_user)
    VALUES ('D', old.dfm_id, localtimestamp(0), current_user);
    RETURN old;
  END IF;
  INSERT INTO log_rm_dfm (operation, dfm_id, log_date, log_user)
  VALUES (left(tg_op, 1), new.dfm_id, localtimestamp(0), current_user);
  RETURN new;
END;
$$;

CREATE TRIGGER tbiud_rm_dfm BEFORE INSERT OR UPDATE OR DELETE ON rm_dfm
  FOR EACH ROW EXECUTE FUNCTION tbiud_rm_dfm();

-- ===== 055_PCK_REPORT_LOG.sql =====
-- Only the forms marked for logging leave a trace of their runs.
CREATE PROCEDURE pck_report_log.report_start(i_dfm_id varchar, i_note varchar DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_log (dfm_id, log_date, user_name, note)
  SELECT d.dfm_id, localtimestamp(0), current_user, i_note
    FROM rm_dfm d
   WHERE d.dfm_id = i_dfm_id AND d.is_log = 1;
END;
$$;

-- ===== 105_DICT_ERROR_CONSTRAINT_REPORT.sql =====
INSERT INTO dict_error_constraint (constraint_name, message_text)
VALUES ('rm_dfm_pkey', 'Звіт з таким ідентифікатором вже існує.'),
       ('rm_report_pkey', 'Розділ звіту з таким ідентифікатором вже існує.'),
       ('rm_report_dfm_id_fkey',
        'Розділ має належати існуючому звіту; звіт, що має розділи, не можна видалити.'),
       ('rm_query_variables_report_id_fkey',
        'Змінну можна додати лише до існуючого розділу звіту; розділ, що має змінні, не можна видалити.'),
       ('rm_variables_relation_report_fk',
        'Зв''язок змінних має належати існуючому розділу звіту; розділ, що має зв''язки змінних, не можна видалити.')
ON CONFLICT (constraint_name) DO UPDATE SET message_text = excluded.message_text;

-- ===== 110_TREENODE_TYPE.sql =====
INSERT INTO treenode_type (treenode_type_id, treenode_type_name)
VALUES (120, 'Розділ звіту'),
       (124, 'Пункт меню')
ON CONFLICT (treenode_type_id) DO UPDATE SET treenode_type_name = excluded.treenode_type_name;

-- ===== 120_PCK_REPORT.sql =====
DROP PROCEDURE pck_report.pipeline_insert;
DROP PROCEDURE pck_report.query_variables_update;

-- A form's pipelines are deleted and inserted again on every import, so the insert carries the
-- order and type too; otherwise they would be lost.
CREATE PROCEDURE pck_report.pipeline_insert(
  i_pipeline_id varchar, i_sql_text varchar, i_pipeline_name varchar, i_report_id varchar,
  i_master_pipeline_id varchar, i_pipeline_order integer DEFAULT NULL, i_pipeline_type integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_pipeline (pipeline_id, sql_text, pipeline_name, report_id, master_pipeline_id, pipeline_order,
                           pipeline_type)
  VALUES (i_pipeline_id, i_sql_text, i_pipeline_name, i_report_id, i_master_pipeline_id, i_pipeline_order,
          i_pipeline_type);
END;
$$;

-- A variable may serve several reports: with i_report_id only that report's row changes,
-- without it every row of the variable.
CREATE PROCEDURE pck_report.query_variables_update(
  i_variable_id varchar, i_caption varchar, i_variable_order integer, i_report_id varchar DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_query_variables
     SET caption = i_caption, variable_order = i_variable_order
   WHERE variable_id = i_variable_id
     AND (i_report_id IS NULL OR report_id = i_report_id);
END;
$$;

-- The variable relations of the reports go with them.
CREATE OR REPLACE PROCEDURE pck_report.form_delete_all(i_dfm_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM rm_variables_relation v
   USING rm_report r
   WHERE r.report_id = v.report_id AND r.dfm_id = i_dfm_id;
  DELETE FROM rm_query_variables q
   USING rm_report r
   WHERE r.report_id = q.report_id AND r.dfm_id = i_dfm_id;
  DELETE FROM rm_pipeline p
   USING rm_report r
   WHERE r.report_id = p.report_id AND r.dfm_id = i_dfm_id;
  DELETE FROM rm_report WHERE dfm_id = i_dfm_id;
END;
$$;

-- ===== 125_PCK_REPORT_LOG.sql =====
CREATE PROCEDURE pck_report_log.clear_log(i_before timestamp)
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM rm_log WHERE log_date < i_before;
END;
$$;

-- ===== 130_TBIUD_RM_DFM.sql =====
DROP TRIGGER IF EXISTS tbiu_rm_dfm ON rm_dfm;

-- The title stays in the log, so that a deleted form can still be told by its name.
CREATE OR REPLACE FUNCTION tbiud_rm_dfm() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF tg_op = 'DELETE' THEN
    INSERT INTO log_rm_dfm (operation, dfm_id, title, log_date, log_user)
    VALUES ('D', old.dfm_id, old.title, localtimestamp(0), current_user);
    RETURN old;
  END IF;
  INSERT INTO log_rm_dfm (operation, dfm_id, title, log_date, log_user)
  VALUES (left(tg_op, 1), new.dfm_id, new.title, localtimestamp(0), current_user);
  RETURN new;
END;
$$;

CREATE OR REPLACE TRIGGER tbiud_rm_dfm BEFORE INSERT OR UPDATE OR DELETE ON rm_dfm
  FOR EACH ROW EXECUTE FUNCTION tbiud_rm_dfm();

-- ===== 205_RM_VARIABLES_RELATION_INDEX.sql =====
CREATE INDEX rm_variables_relation_report_idx ON rm_variables_relation (report_id);
CREATE INDEX rm_variables_relation_type_idx ON rm_variables_relation (relation_type_id);
CREATE INDEX rm_variables_relation_var1_idx ON rm_variables_relation (variable_id_1);
CREATE INDEX rm_variables_relation_var2_idx ON rm_variables_relation (variable_id_2);

-- ===== 210_RENAME_USER_NAME.sql =====
ALTER TABLE rm_dfm RENAME COLUMN user_name TO login;
ALTER TABLE rm_log RENAME COLUMN user_name TO login;

-- ===== 215_TBIU_RM_DFM.sql =====
DROP TRIGGER IF EXISTS tbiud_rm_dfm ON rm_dfm;
DROP FUNCTION IF EXISTS tbiud_rm_dfm();

-- A form saved without an author or a date is credited to the user saving it, now.
CREATE FUNCTION tbiu_rm_dfm() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF new.login IS NULL THEN
    new.login := current_user;
  END IF;
  IF new.report_date IS NULL THEN
    new.report_date := localtimestamp(0);
  END IF;
  RETURN new;
END;
$$;

CREATE TRIGGER tbiu_rm_dfm BEFORE INSERT OR UPDATE ON rm_dfm
  FOR EACH ROW EXECUTE FUNCTION tbiu_rm_dfm();

-- ===== 220_PCK_REPORT.sql =====
-- The package as a whole, so that no routine of an earlier version stays behind.
DROP SCHEMA IF EXISTS pck_report CASCADE;

-- Every write of the report import goes through these routines, called with named arguments
-- (i_menu_id => ...). Nothing here commits; the caller decides.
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
  i_login varchar, i_report_date timestamp, i_is_log integer, i_is_read_only integer)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_dfm (dfm_id, title, dfm, pre_script, post_script, note, is_show, short_title, report_icon,
                      report_type, excel_template, login, report_date, is_log, is_read_only)
  VALUES (i_dfm_id, i_title, i_dfm, i_pre_script, i_post_script, i_note, coalesce(i_is_show, 1), i_short_title,
          i_report_icon, i_report_type, i_excel_template, i_login, i_report_date, coalesce(i_is_log, 0),
          coalesce(i_is_read_only, 0));
END;
$$;

-- The read-only flag belongs to the installation: an update leaves it alone.
CREATE PROCEDURE pck_report.form_update(
  i_dfm_id varchar, i_title varchar, i_dfm text, i_pre_script text, i_post_script text, i_note varchar,
  i_is_show integer, i_short_title varchar, i_report_icon bytea, i_report_type integer, i_excel_template bytea,
  i_login varchar, i_report_date timestamp, i_is_log integer)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_dfm
     SET title = i_title, dfm = i_dfm, pre_script = i_pre_script, post_script = i_post_script, note = i_note,
         is_show = coalesce(i_is_show, 1), short_title = i_short_title, report_icon = i_report_icon,
         report_type = i_report_type, excel_template = i_excel_template, login = i_login,
         report_date = i_report_date, is_log = coalesce(i_is_log, 0)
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

-- A form's pipelines are deleted and inserted again on every import, so the insert carries the
-- order and type too; otherwise they would be lost.
CREATE PROCEDURE pck_report.pipeline_insert(
  i_pipeline_id varchar, i_sql_text varchar, i_pipeline_name varchar, i_report_id varchar,
  i_master_pipeline_id varchar, i_pipeline_order integer DEFAULT NULL, i_pipeline_type integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_pipeline (pipeline_id, sql_text, pipeline_name, report_id, master_pipeline_id, pipeline_order,
                           pipeline_type)
  VALUES (i_pipeline_id, i_sql_text, i_pipeline_name, i_report_id, i_master_pipeline_id, i_pipeline_order,
          i_pipeline_type);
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

-- A variable may serve several reports: with i_report_id only that report's row changes,
-- without it every row of the variable.
CREATE PROCEDURE pck_report.query_variables_update(
  i_variable_id varchar, i_caption varchar, i_variable_order integer, i_report_id varchar DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_query_variables
     SET caption = i_caption, variable_order = i_variable_order
   WHERE variable_id = i_variable_id
     AND (i_report_id IS NULL OR report_id = i_report_id);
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

-- Empties a form before its definition is loaded again: its reports go, with their pipelines,
-- query variables and variable relations. The form's own row stays (it is updated next,
-- keeping what the import does not bring), and so do its folder links and access rights,
-- which belong to the installation rather than to the reference database.
CREATE PROCEDURE pck_report.form_delete_all(i_dfm_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM rm_variables_relation v
   USING rm_report r
   WHERE r.report_id = v.report_id AND r.dfm_id = i_dfm_id;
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

CREATE PROCEDURE pck_report.variables_relation_insert(
  i_rm_variablesrelation_id varchar, i_report_id varchar, i_relation_type_id integer, i_variable_id_1 varchar,
  i_variable_id_2 varchar)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_variables_relation (rm_variablesrelation_id, report_id, relation_type_id, variable_id_1,
                                     variable_id_2)
  VALUES (i_rm_variablesrelation_id, i_report_id, i_relation_type_id, i_variable_id_1, i_variable_id_2);
END;
$$;

CREATE PROCEDURE pck_report.variables_relation_update(
  i_rm_variablesrelation_id varchar, i_report_id varchar, i_relation_type_id integer, i_variable_id_1 varchar,
  i_variable_id_2 varchar)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rm_variables_relation
     SET report_id = i_report_id, relation_type_id = i_relation_type_id, variable_id_1 = i_variable_id_1,
         variable_id_2 = i_variable_id_2
   WHERE rm_variablesrelation_id = i_rm_variablesrelation_id;
END;
$$;

CREATE PROCEDURE pck_report.variables_relation_delete(i_rm_variablesrelation_id varchar)
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM rm_variables_relation WHERE rm_variablesrelation_id = i_rm_variablesrelation_id;
END;
$$;

-- ===== 225_PCK_REPORT_LOG.sql =====
DROP SCHEMA IF EXISTS pck_report_log CASCADE;
-- Runs of the forms and their clean-up. Nothing here commits; the caller decides.
CREATE SCHEMA pck_report_log;

CREATE PROCEDURE pck_report_log.write_log(i_dfm_id varchar, i_note varchar DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_log (dfm_id, log_date, login, note) VALUES (i_dfm_id, localtimestamp(0), current_user, i_note);
END;
$$;

-- Only the forms marked for logging leave a trace of their runs.
CREATE PROCEDURE pck_report_log.report_start(i_dfm_id varchar, i_note varchar DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_log (dfm_id, log_date, login, note)
  SELECT d.dfm_id, localtimestamp(0), current_user, i_note
    FROM rm_dfm d
   WHERE d.dfm_id = i_dfm_id AND d.is_log = 1;
END;
$$;

CREATE PROCEDURE pck_report_log.clear_log(i_before timestamp)
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM rm_log WHERE log_date < i_before;
END;
$$;

-- ===== 230_RM_VARIABLES_GRANTEE.sql =====
-- The choice of a grantee: every role holding rights on the schema's tables, after a line for
-- all of them.
UPDATE rm_variables
   SET sql_text = $grantee$select grantee
  from (select 'ALL' as grantee, 0 as sort_order
        union
        select r.rolname, 1
          from pg_catalog.pg_class c
          join pg_catalog.pg_namespace n on n.oid = c.relnamespace
          cross join lateral pg_catalog.aclexplode(c.relacl) a
          join pg_catalog.pg_roles r on r.oid = a.grantee
         where n.nspname = current_schema()
           and not r.rolcanlogin) g
 order by sort_order, grantee$grantee$
 WHERE lower(var_field) = 'grantee';

-- ===== 240_RM_RELATION_TYPE_DATA.sql =====
INSERT INTO rm_relation_type (relation_type_id, relation_type_name)
VALUES (1, 'більше'),
       (-1, 'менше')
ON CONFLICT (relation_type_id) DO UPDATE SET relation_type_name = excluded.relation_type_name;

-- ===== 245_GRANT_REPORT_RO.sql =====
DO $$
BEGIN
  EXECUTE format('GRANT SELECT ON rm_relation_type, rm_variables_relation TO %I',
                 lower('um_' || current_user || '_report_ro'));
END;
$$;

-- ===== 250_DROP_TAIUD_RM_DFM.sql =====
-- The trigger must be there: its absence means the schema is not the one this update is for.
DROP TRIGGER taiud_rm_dfm ON rm_dfm;
DROP FUNCTION IF EXISTS taiud_rm_dfm();

-- ===== 999_RECOMPILE_SCHEMA.sql =====
-- Every routine of the schema owner passes its language's validator and every view can be
-- read; anything else fails the update.
DO $$
DECLARE
  v record;
  invalid text := '';
BEGIN
  FOR v IN SELECT p.oid, p.oid::regprocedure::text AS name, l.lanvalidator
             FROM pg_catalog.pg_proc p
             JOIN pg_catalog.pg_language l ON l.oid = p.prolang
             JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
            WHERE p.proowner = (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = current_user)
              AND l.lanvalidator <> 0
              AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  LOOP
    BEGIN
      EXECUTE format('SELECT %s(%s)', v.lanvalidator::regproc, v.oid);
    EXCEPTION WHEN OTHERS THEN
      invalid := invalid || format(E'\n  routine %s: %s', v.name, sqlerrm);
    END;
  END LOOP;
  FOR v IN SELECT format('%I.%I', n.nspname, c.relname) AS name
             FROM pg_catalog.pg_class c
             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
            WHERE c.relkind IN ('v', 'm')
              AND c.relowner = (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = current_user)
              AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  LOOP
    BEGIN
      EXECUTE format('SELECT * FROM %s LIMIT 0', v.name);
    EXCEPTION WHEN OTHERS THEN
      invalid := invalid || format(E'\n  view %s: %s', v.name, sqlerrm);
    END;
  END LOOP;
  IF invalid <> '' THEN
    RAISE EXCEPTION 'invalid objects in the schema:%', invalid;
  END IF;
END;
$$;

UPDATE dict_setting SET setting_value = '2.0.9.0' WHERE setting_id = 'PROGRAM_VERSION_RM';
