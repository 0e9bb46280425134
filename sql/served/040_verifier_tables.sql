-- What the pre-update checks of the verification library read, besides dict_setting (the
-- organisation kind ORGANIZATION_KIND, the statistics module's PROGRAM_VERSION_STAT):
-- educational institutions by kind (78, 82, 86 special, 79 sanatorium), the defects
-- (diagnoses) they serve by defect type (0 profile diagnosis, 1 sanatorium profile), and the
-- reports edited by the users with their study year.
CREATE TABLE dict_institution (
  institution_id   integer      PRIMARY KEY,
  institution_name varchar(255) NOT NULL,
  kind_id          integer      NOT NULL
);

CREATE TABLE dict_defect (
  defect_id   integer      PRIMARY KEY,
  defect_name varchar(255) NOT NULL,
  defect_type smallint     NOT NULL
);

CREATE TABLE institution_defect (
  institution_id integer NOT NULL REFERENCES dict_institution (institution_id),
  defect_id      integer NOT NULL REFERENCES dict_defect (defect_id),
  PRIMARY KEY (institution_id, defect_id)
);

CREATE TABLE edited_report (
  report_id   integer      PRIMARY KEY,
  report_name varchar(255) NOT NULL,
  study_year  integer      NOT NULL
);
