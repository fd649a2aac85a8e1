#include "ui/SkinSmiles.h"

namespace {

// Stands in for the protocol's smile image table until that table is
// available to the interface; same rows, same order.
const SkinSmileFile kSmiles[] = {
    {400, u"angel.png"},    {401, u"bad.png"},        {402, u"biggrin.png"},
    {403, u"blum.png"},     {404, u"blush.png"},      {405, u"cray.png"},
    {406, u"crazy.png"},    {407, u"dance.png"},      {408, u"diablo.png"},
    {409, u"dirol.png"},    {410, u"drinks.png"},     {411, u"fool.png"},
    {412, u"give_rose.png"}, {413, u"good.png"},      {414, u"kiss_mini.png"},
    {415, u"man_in_love.png"}, {416, u"mocking.png"}, {417, u"music.png"},
    {418, u"nea.png"},      {419, u"pardon.png"},     {420, u"rofl.png"},
    {421, u"rolleyes.png"}, {422, u"sad.png"},        {423, u"scratch_one-s_head.png"},
    {424, u"shok.png"},     {425, u"shout.png"},      {426, u"smile.png"},
    {427, u"unknw.png"},    {428, u"wacko2.png"},     {429, u"wink.png"},
    {430, u"yahoo.png"},    {431, u"boian.png"},      {432, u"kut.png"},
};

}  // namespace

const SkinSmileFile* GetSkinSmileFiles(size_t& count) {
    count = sizeof kSmiles / sizeof kSmiles[0];
    return kSmiles;
}
