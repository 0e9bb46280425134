-- Notes of the sample application, with a picture column that a blob file fills later.
create table if not exists sample_note (
  id       integer primary key,
  text     varchar(200) not null,
  picture  bytea
);
