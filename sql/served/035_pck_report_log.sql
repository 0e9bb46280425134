-- The report module's log package as it stands before the module's 2.0.9.0 update. Nothing
-- here commits; the caller decides.

CREATE SCHEMA pck_report_log;

CREATE PROCEDURE pck_report_log.write_log(i_dfm_id varchar, i_note varchar DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO rm_log (dfm_id, log_date, user_name, note) VALUES (i_dfm_id, localtimestamp(0), current_user, i_note);
END;
$$;
