select case when count(*) = 0 then 0 else 1 end as result,
       case when count(*) > 0 then
         '/Назва перевірки/' || chr(13) ||
         'Діагноз санаторних закладів' || chr(13) ||
         '/Результат перевірки/' || chr(13) ||
         'Оновлення не може бути встановлене, оскільки санаторним закладам не вказано діагноз санаторного профілю:' || chr(13) ||
         string_agg(bad.line, chr(13) order by bad.institution_id) || chr(13) ||
         '/Дії по виправленню/' || chr(13) ||
         'Вкажіть кожному з перелічених закладів діагноз санаторного профілю і повторіть оновлення.'
       end as res_data
  from (select i.institution_id,
               i.institution_name || ' (код ' || i.institution_id || ')' as line
          from dict_institution i
         where i.kind_id = 79
           and not exists (select 1
                             from institution_defect l
                             join dict_defect d on d.defect_id = l.defect_id
                            where l.institution_id = i.institution_id
                              and d.defect_type = 1)) bad
