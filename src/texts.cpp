#include "src/texts.h"

namespace telva {

shell::Texts texts() {
  shell::Texts t;
  t.error_page.document = std::string(error_page_document);
  t.error_page.hint = "Нажмите F5, чтобы попробовать снова.";
  t.error_page.hint_retrying =
      "Попытка повторится автоматически. Нажмите F5, чтобы попробовать сейчас.";

  t.load_failure.network = "Не удалось подключиться к серверу.";
  t.load_failure.tls = "Сертификат сервера не принят.";
  t.load_failure.other = "Страница не загрузилась.";

  t.process_end.crashed = "Страница перестала работать: её процесс завершился.";
  t.process_end.unresponsive = "Страница перестала отвечать.";

  t.find_bar.prompt = "Найти на странице";
  t.find_bar.one_match = "1 совпадение";
  t.find_bar.matches = "совпадений: {{count}}";
  t.find_bar.not_found = "Не найдено";
  t.find_bar.close = "Закрыть";

  t.permissions.question = "{{origin}} хочет {{what}}.";
  t.permissions.allow = "Разрешить";
  t.permissions.deny = "Запретить";
  t.permissions.bar_name = "Разрешение";
  t.permissions.notifications = "показывать уведомления";
  t.permissions.geolocation = "знать, где вы находитесь";
  t.permissions.screen = "видеть ваш экран";
  t.permissions.camera_and_microphone = "использовать камеру и микрофон";
  t.permissions.camera = "использовать камеру";
  t.permissions.microphone = "использовать микрофон";
  t.permissions.device_info = "видеть названия камер и микрофонов";
  t.permissions.pointer_lock = "скрыть указатель мыши и управлять им";
  t.permissions.media_key_system = "воспроизводить защищённое содержимое";
  t.permissions.clipboard = "читать буфер обмена";
  t.permissions.storage_access = "использовать свои данные на этой странице";
  t.permissions.other = "получить разрешение";

  t.downloads.finished = "Загрузка завершена";
  return t;
}

}  // namespace telva
