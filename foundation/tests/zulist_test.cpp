#include "zulist.h"
#include "zutesthelp.h"

#include <deque>
#include <vector>

namespace {

struct Node : ZuNode {
    explicit Node(int v) : value(v) {}
    int value;
};

std::vector<int> values(const ZuList& list) {
    std::vector<int> out;
    ZuNode* node = list.head();
    for (std::uint32_t i = 0; i < list.count; ++i, node = node->next) {
        out.push_back(static_cast<Node*>(node)->value);
    }
    return out;
}

TEST(ZuListTest, AppendRemoveAndIndex) {
    ZuList list;
    Node a(1), b(2), c(3);
    list.append(&a);
    list.append(&b);
    list.append(&c);
    EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.tail->next, &a);
    EXPECT_EQ(list.nodeAt(2), &c);
    EXPECT_EQ(list.cursor, &c);
    EXPECT_EQ(list.nodeAt(3), nullptr);

    list.remove(&c);
    EXPECT_EQ(list.tail, &b);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(c.next, nullptr);
    list.remove(&a);
    EXPECT_EQ(values(list), (std::vector<int>{2}));
    list.remove(&b);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.head(), nullptr);
}

TEST(ZuListTest, NodeAtReachesDeepIntoALongList) {
    std::deque<Node> nodes;
    ZuList list;
    for (int i = 0; i < 70002; ++i) {
        nodes.emplace_back(i);
    }
    for (auto& n : nodes) {
        list.append(&n);
    }
    EXPECT_EQ(static_cast<Node*>(list.nodeAt(70000))->value, 70000);
}

struct DNode : ZuDNode {
    DNode(int v, int* deaths) : value(v), deathCounter(deaths) {}
    ~DNode() override { ++*deathCounter; }
    int value;
    int* deathCounter;
};

TEST(ZuDListTest, UnlinkInConstantTimeAndDeleteAll) {
    int deaths = 0;
    ZuDList list;
    auto* a = new DNode(1, &deaths);
    auto* b = new DNode(2, &deaths);
    auto* c = new DNode(3, &deaths);
    list.append(a);
    list.append(b);
    list.append(c);
    EXPECT_EQ(a->previous, c);
    EXPECT_EQ(c->next, a);
    list.cursor = b;
    list.remove(b);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
    list.remove(c);
    EXPECT_EQ(list.tail, a);
    EXPECT_EQ(a->next, a);
    delete b;
    delete c;
    list.deleteAll();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.tail, nullptr);
}

} // namespace
