select case when count(*) = 0 then 0 else 1 end as result,
       case when count(*) > 0 then
         '/Назва перевірки/' || chr(13) ||
         'Кількість діагнозів навчального закладу' || chr(13) ||
         '/Результат перевірки/' || chr(13) ||
         'Оновлення не може бути встановлене, оскільки навчальним закладам вказано більше одного діагнозу:' || chr(13) ||
         string_agg(bad.line, chr(13) order by bad.institution_id) || chr(13) ||
         '/Дії по виправленню/' || chr(13) ||
         'Залиште кожному з перелічених закладів лише один діагноз і повторіть оновлення.'
       end as res_data
  from (select i.institution_id,
               i.institution_name || ' (код ' || i.institution_id || ', діагнозів: ' || count(*) || ')' as line
          from dict_institution i
          join institution_defect l on l.institution_id = i.institution_id
         where exists (select 1
                         from dict_setting s
                        where s.setting_id = 'ORGANIZATION_KIND'
                          and s.setting_value = '2')
         group by i.institution_id, i.institution_name
        having count(*) > 1) bad
