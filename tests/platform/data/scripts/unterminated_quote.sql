-- A function body whose closing quote was lost: everything after it is part of the string.
create table audit_log (id int primary key, note text);
insert into audit_log values (1, 'first');

create or replace function audit_note(p_id int) returns text language sql as '
  select note from audit_log where id = p_id;

insert into audit_log values (2, null);
commit;
