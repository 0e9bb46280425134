create table if not exists sample_note (
  id    integer primary key,
  text  varchar(200) not null
);
