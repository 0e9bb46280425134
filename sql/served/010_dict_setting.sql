-- Settings of the served application. The patch program records the installed versions here
-- (PROGRAM_VERSION_<project>, UPDATE_VERSION_<project>).
CREATE TABLE dict_setting (
  setting_id    varchar(100) PRIMARY KEY,
  setting_value varchar(4000)
);
