insert into sample_note (id, text) values (1, 'Оновлено до 1.1.0.0');
