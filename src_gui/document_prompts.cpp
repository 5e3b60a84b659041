/*
 * Picks who answers the document layer's questions: ready answers in a headless run, dialogs under
 * `parent` otherwise.
 */
#include "document_prompts.h"

#include "headless_prompts.h"
#include "utils/utils.h"
#include "widgets/dialog_prompts.h"

std::unique_ptr<DocumentPrompts> DocumentPrompts::create(QWidget* parent)
{
  if (IsHeadlessMode()) {
    return std::make_unique<HeadlessPrompts>();
  }
  return std::make_unique<DialogPrompts>(parent);
}
