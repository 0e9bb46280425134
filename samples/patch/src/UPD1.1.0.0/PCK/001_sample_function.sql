create or replace function sample_note_count() returns integer
language sql as $$ select count(*)::integer from sample_note $$;
