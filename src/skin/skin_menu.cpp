/*
 * Builds the skin menu from the skin table and turns a choice into an applied and stored look.
 * BuildSkinMenu adds a checkable action for each entry with a caption to one exclusive group,
 * keeps the entry's value in the action's data and passes that value to the callback on trigger.
 * CheckSkinEntry sets the checks from a value, and ChooseSkin looks the value up, applies the look
 * and writes the setting.
 */
#include "skin/skin_menu.h"

#include "platform/log_sink.h"
#include "skin/saved_skin.h"
#include "skin/skin_apply.h"
#include "skin/skin_table.h"

namespace skin {

QActionGroup* BuildSkinMenu(QMenu* menu, const std::string& currentValue,
                            std::function<void(const std::string& value)> onChosen) {
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const SkinEntry& entry : SkinEntries()) {
    // Entries with an empty caption get no menu item.
    if (!*entry.caption) continue;
    QAction* action = menu->addAction(QString::fromUtf8(entry.caption));
    action->setCheckable(true);
    action->setData(QString::fromUtf8(entry.value));
    // A value that matches no entry leaves every item unchecked.
    action->setChecked(currentValue == entry.value);
    group->addAction(action);
  }
  // With the menu as context the connection ends when the menu is destroyed; the callback is held
  // by copy in the lambda.
  QObject::connect(group, &QActionGroup::triggered, menu, [onChosen](QAction* action) {
    if (onChosen) onChosen(action->data().toString().toStdString());
  });
  return group;
}

void CheckSkinEntry(QActionGroup* group, const std::string& value) {
  const QString wanted = QString::fromStdString(value);
  // Compared as text, so an unknown value clears every check.
  for (QAction* action : group->actions()) action->setChecked(action->data().toString() == wanted);
}

bool ChooseSkin(QWidget* mainWindow, const std::string& value, platform::IniFile& systemIni,
                const std::string& programFolder) {
  const SkinEntry* entry = FindSkin(value);
  // An unknown value changes nothing and stores nothing.
  if (!entry) return false;
  // The look is drawn before the setting is written, so a failed write returns false with the
  // window already in the new look.
  ApplySkin(mainWindow, *entry, programFolder);
  if (entry->look == TUIStyle::FromThemeFile) RestoreApplication();
  if (!WriteSkinSetting(systemIni, entry->value)) {
    platform::LogToSink(platform::LogSeverity::Error, "Cannot store the skin choice in " + systemIni.Path());
    return false;
  }
  return true;
}

}  // namespace skin
