-- Patch 2.0.1: a sample of what patch scripts hold, SQL*Plus habits and PostgreSQL syntax
-- mixed. The outcome of every command is in real_world.expected.
SET DEFINE OFF
set echo on
WHENEVER SQLERROR CONTINUE
SPOOL patch.log
PROMPT Creating tables...

/* The main table; a ';' in here ends nothing. It's commented. */
create table item (
  id    int primary key,   -- the key; not "generated"
  name  text not null,

  note  text default 'n/a; none'
);

create table "odd;name" ("semi;col" text);
insert into "odd;name" values ('a;b'), ('it''s; quoted'), (E'back\\slash \' and ;');

insert into item (id, name) values (1, 'one');
insert into item (id, name) values (1, 'duplicate');
insert into item (id, name) values (2, 'two')
/
insert into missing_table values (1);
REM the next ones run although the one above failed

create or replace function item_count() returns bigint
language plpgsql as $body$
declare
  n bigint;  -- a comment with 'quote; and $$ inside
begin
  select count(*) into n from item;
  return n;
end;
$body$;

do $$
declare
  sql text := $q$insert into item (id, name) values (3, 'three; from DO')$q$;
begin
  execute sql;
  raise notice 'items now: %', item_count();
end
$$;

savepoint user_sp;
insert into item (id, name) values (100, 'undone');
rollback to savepoint user_sp;
release savepoint user_sp;

set search_path = public;
SHOW search_path;
copy item from stdin;
\.
select 1/0 as boom;
COMMIT WORK;

-- The checks raise when an earlier statement did not leave what it should.
do $$
begin
  if (select string_agg(id::text, ',' order by id) from item) <> '1,2,3' then
    raise exception 'unexpected items: %', (select string_agg(id::text, ',' order by id) from item);
  end if;
  if (select count(*) from "odd;name") <> 3 then
    raise exception 'odd rows missing';
  end if;
  if (select "semi;col" from "odd;name" where "semi;col" like 'back%') <> E'back\\slash '' and ;' then
    raise exception 'E-string mangled';
  end if;
end $$;
do $$ begin raise exception 'this check fails on purpose'; end $$;
PROMPT Done.
EXIT
