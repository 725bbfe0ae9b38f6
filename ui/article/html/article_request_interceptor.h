// Refuses every request of an article page whose scheme is not one of the article schemes or
// "data:", and logs each refusal. One per article view's profile; runs on the UI thread.
#pragma once

#include "ui/web_lockdown.h"

namespace tarnwick::ui {

class ArticleRequestInterceptor : public SchemeRequestInterceptor {
  Q_OBJECT

 public:
  explicit ArticleRequestInterceptor(QObject* parent = nullptr);
};

}  // namespace tarnwick::ui
