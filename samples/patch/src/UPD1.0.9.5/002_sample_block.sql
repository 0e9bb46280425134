-- A PL block: seeds the first note unless it is there already.
do $$
begin
  if not exists (select 1 from sample_note where id = 0) then
    insert into sample_note (id, text) values (0, 'Перша примітка; створена блоком');
  end if;
end
$$;
/
