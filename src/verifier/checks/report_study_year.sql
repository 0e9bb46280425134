select case when count(*) = 0 then 0 else 1 end as result,
       case when count(*) > 0 then
         '/Назва перевірки/' || chr(13) ||
         'Відредаговані звіти попередніх навчальних років' || chr(13) ||
         '/Результат перевірки/' || chr(13) ||
         'Оновлення не може бути встановлене, оскільки в базі є відредаговані звіти за навчальні роки до 2009:' || chr(13) ||
         string_agg(bad.line, chr(13) order by bad.study_year, bad.report_id) || chr(13) ||
         '/Дії по виправленню/' || chr(13) ||
         'Видаліть перелічені звіти або перенесіть їх до архіву і повторіть оновлення.'
       end as res_data
  from (select r.report_id,
               r.study_year,
               r.report_name || ' (навчальний рік ' || r.study_year || ')' as line
          from edited_report r
         where r.study_year < 2009
           and exists (select 1
                         from dict_setting s
                        where s.setting_id = 'ORGANIZATION_KIND'
                          and s.setting_value = '2')) bad
