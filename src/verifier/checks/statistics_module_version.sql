select case when v.setting_value collate "C" < '1.0.2.4' then 1 else 0 end as result,
       case when v.setting_value collate "C" < '1.0.2.4' then
         '/Назва перевірки/' || chr(13) ||
         'Версія модуля статистики' || chr(13) ||
         '/Результат перевірки/' || chr(13) ||
         'Оновлення не може бути встановлене, оскільки встановлена версія модуля статистики нижча за 1.0.2.4:' || chr(13) ||
         'встановлена версія ' || v.setting_value || chr(13) ||
         '/Дії по виправленню/' || chr(13) ||
         'Встановіть оновлення модуля статистики до версії 1.0.2.4 або новішої і повторіть оновлення.'
       end as res_data
  from (select (select s.setting_value
                  from dict_setting s
                 where s.setting_id = 'PROGRAM_VERSION_STAT') as setting_value) v
