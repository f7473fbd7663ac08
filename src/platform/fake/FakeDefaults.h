/*
 * Keeps settings in memory, one mutex-guarded map per domain. The store creates the standard
 * domain up front and the others when first asked for. A repeated name gives the same object, so a
 * test and the program share its values and write counts.
 */
#pragma once
#include "platform/Defaults.h"

#include <QHash>
#include <QMap>
#include <mutex>

namespace platform {

class FakeDefaults : public Defaults {
public:
    explicit FakeDefaults(QString domain) : domain_(std::move(domain)) {}
    QString domain() const override { return domain_; }
    bool contains(const QString& key) const override {
        std::lock_guard lock(mutex_);
        return values_.contains(key);
    }
    QVariant value(const QString& key) const override {
        std::lock_guard lock(mutex_);
        return values_.value(key);
    }
    void set(const QString& key, const QVariant& value) override {
        std::lock_guard lock(mutex_);
        values_[key] = value;
        // Counts assignments, not changes: setting a key to the same value twice gives 2.
        ++writes_[key];
    }
    // Leaves the write count alone: a key set once and then removed still reports 1.
    void remove(const QString& key) override {
        std::lock_guard lock(mutex_);
        values_.remove(key);
    }
    QStringList keys() const override {
        std::lock_guard lock(mutex_);
        return values_.keys();
    }
    // How often a key was written, to check write-on-every-assignment rules.
    int writes(const QString& key) const {
        std::lock_guard lock(mutex_);
        return writes_.value(key);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        values_.clear();
        writes_.clear();
    }

private:
    QString domain_;
    mutable std::mutex mutex_;
    QMap<QString, QVariant> values_;
    QHash<QString, int> writes_;
};

class FakeDefaultsStore : public DefaultsStore {
public:
    FakeDefaultsStore() : standard_(std::make_shared<FakeDefaults>(QStringLiteral("snagwise"))) {}
    Defaults& standard() override { return *standard_; }
    FakeDefaults& fakeStandard() { return *standard_; }
    std::shared_ptr<Defaults> domain(const QString& name) override { return fakeDomain(name); }
    std::shared_ptr<FakeDefaults> fakeDomain(const QString& name) {
        std::lock_guard lock(mutex_);
        // The standard domain is not in domains_; without this check its name would get a second,
        // separate map.
        if (name == standard_->domain())
            return standard_;
        auto& d = domains_[name];
        if (!d)
            d = std::make_shared<FakeDefaults>(name);
        return d;
    }
    // Empties the domain in place, write counts included, so references and pointers handed out
    // earlier stay valid. An unknown name creates nothing.
    void removeDomain(const QString& name) override {
        std::lock_guard lock(mutex_);
        if (name == standard_->domain())
            standard_->clear();
        else if (auto d = domains_.value(name))
            d->clear();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<FakeDefaults> standard_;
    QHash<QString, std::shared_ptr<FakeDefaults>> domains_;
};

} // namespace platform
