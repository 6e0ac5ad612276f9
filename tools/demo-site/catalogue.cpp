/*
 * Builds a made-up shop catalogue in memory from one seeded random generator, then answers lookups
 * and searches over it. Sellers are made before products, because a product refers to its seller
 * by index. Ids rise with the position in both vectors, and the lookups rely on that order for
 * their binary search. Word lists are plain literals converted to GBK while the data is built, so
 * searches compare GBK bytes with GBK bytes. Prices of later days are not stored: they are worked
 * out on demand from the product's id and the day, and the search filters on that result.
 */
#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "collect/data/lookup_tables.h"
#include "text/gbk.h"

namespace ovrindle::demo {
namespace {

constexpr size_t kProducts = 6000;
constexpr size_t kSellers = 640;

// What the products of each category (index 1..68 of the category list) are called.
constexpr std::array<const char*, 68> kNouns = {
    "连衣裙|雪纺衫|针织开衫",      // 女装/女士精品
    "畅销小说|英语词典|儿童绘本",  // 书籍/杂志/报纸
    "休闲裤|衬衫|夹克",            // 男装
    "单肩包|双肩包|钱包",          // 箱包皮具
    "项链|耳钉|手链",              // 饰品
    "跑步鞋|篮球鞋|帆布鞋",        // 运动鞋
    "汽车坐垫|行车记录仪|头盔",    // 汽车/摩托
    "运动套装|运动包|护腕",        // 运动服
    "皮带|围巾|棒球帽",            // 服饰配件
    "音乐光盘|电影碟片|明星海报",  // 音乐/影视
    "邮票|古钱币|字画",            // 古董/邮币
    "文胸|睡衣|保暖内衣",          // 内衣/家居服
    "童装|童鞋|孕妇装",            // 童装
    "旅游门票|酒店预订|景区套票",  // 机票/门票
    "数码相机|摄像机|三脚架",      // 数码相机
    "游戏手柄|游戏机|游戏光盘",    // 电玩
    "移动电源|数据线|手机壳",      // 3C数码配件
    "显示器|机械键盘|光电鼠标",    // 电脑硬件
    "无线路由器|交换机|网卡",      // 网络设备
    "台式机|一体机|服务器",        // 台式机
    "U盘|存储卡|移动硬盘",         // 闪存卡
    "打印机|墨盒|复印纸",          // 办公设备
    "电子词典|电纸书|钢笔",        // 电子词典
    "收纳箱|衣架|礼品盒",          // 居家日用
    "炒锅|保温杯|餐具套装",        // 厨房/餐饮用具
    "洗衣液|牙膏|洗发水",          // 日化/清洁
    "四件套|蚕丝被|毛巾",          // 床上用品
    "窗帘|地毯|装饰画",            // 家装饰品
    "奶粉|米粉|营养品",            // 奶粉/辅食
    "纸尿裤|奶瓶|婴儿湿巾",        // 尿片/洗护
    "积木|童车|早教机",            // 益智玩具
    "坚果|绿茶|牛肉干",            // 零食/坚果/茶叶
    "枸杞|燕窝|速食面",            // 滋补/生鲜
    "蛋白粉|维生素|鱼油",          // 保健食品
    "录音笔|播放器|耳机",          // MP3/MP4
    "手机|智能手机|双卡手机",      // 手机
    "国产手机|老人手机|直板手机",  // 国货精品手机
    "会员卡|QQ币|靓号",            // 腾讯QQ专区
    "笔记本电脑|上网本|散热底座",  // 笔记本电脑
    "瑜伽垫|哑铃|羽毛球拍",        // 运动/瑜伽
    "帐篷|登山杖|睡袋",            // 户外/登山
    "遥控汽车|毛绒玩具|拼图",      // 玩具/模型
    "游戏金币|装备|代练",          // 网游装备
    "IP卡|网络电话|手机号码",      // IP卡
    "点卡|游戏月卡|充值卡",        // 网络游戏点卡
    "沙发|书柜|餐桌",              // 家具
    "鲜花|绿植|仿真花",            // 鲜花速递
    "话费充值|充值卡|流量卡",      // 充值中心
    "台灯|吸顶灯|水龙头",          // 装潢/灯具
    "机械表|石英表|情侣表",        // 手表
    "香水|睫毛膏|卷发棒",          // 彩妆/香水
    "皮鞋|休闲鞋|凉鞋",            // 流行男鞋
    "高跟鞋|雪地靴|单鞋",          // 女鞋
    "钻戒|翡翠手镯|黄金吊坠",      // 珠宝
    "打火机|瑞士军刀|太阳镜",      // ZIPPO/眼镜
    "狗粮|猫砂|宠物窝",            // 宠物
    "定制礼品|纪念品|杂货",        // 其它
    "电饭煲|电磁炉|豆浆机",        // 厨房电器
    "电风扇|加湿器|吸尘器",        // 生活电器
    "按摩器|剃须刀|电吹风",        // 个人护理
    "音箱|功放|蓝光播放机",        // 影音电器
    "面膜|精油|护肤套装",          // 美容护肤
    "美食券|电影票|演出门票",      // 演出/折扣券
    "电子票|购物卡|代金券",        // 电子票务
    "世博纪念品|海宝公仔|纪念章",  // 世博会
    "网店装修|软件|个性定制",      // 网店/网络服务
    "吉他|电子琴|口琴",            // 乐器
    "彩票|双色球|大乐透",          // 彩票
};

constexpr std::array<const char*, 14> kLeads = {
    "2010新款", "正品", "特价", "热卖", "韩版", "时尚", "品牌",
    "原装",     "精品", "秒杀", "新品", "爆款", "经典", "超值",
};
constexpr std::array<const char*, 12> kAdjectives = {
    "加厚",   "超薄", "迷你", "豪华",   "简约", "多功能",
    "大容量", "便携", "环保", "升级版", "进口", "手工",
};
constexpr std::array<const char*, 8> kExtras = {
    "送礼品", "限时折扣", "全国联保", "买一送一", "货到付款", "假一赔十", "七天退换", "现货",
};

// Province and city of the sellers' locations; each place of the location list occurs.
struct Place {
  const char* province;
  const char* city;
};
// Where province and city are equal, LocationText prints the name once. The places are drawn with
// equal chance, so a province with more rows, such as 广东, gets more sellers.
constexpr Place kPlaces[] = {
    {"北京", "北京"},     {"上海", "上海"},       {"天津", "天津"}, {"重庆", "重庆"},
    {"浙江", "杭州"},     {"浙江", "宁波"},       {"浙江", "温州"}, {"江苏", "南京"},
    {"江苏", "无锡"},     {"江苏", "苏州"},       {"江苏", "常州"}, {"广东", "广州"},
    {"广东", "深圳"},     {"广东", "东莞"},       {"广东", "中山"}, {"广东", "珠海"},
    {"广东", "佛山"},     {"广东", "惠州"},       {"湖北", "武汉"}, {"四川", "成都"},
    {"黑龙江", "哈尔滨"}, {"山东", "济南"},       {"山东", "青岛"}, {"辽宁", "沈阳"},
    {"辽宁", "大连"},     {"福建", "福州"},       {"福建", "厦门"}, {"陕西", "西安"},
    {"湖南", "长沙"},     {"安徽", "合肥"},       {"广西", "南宁"}, {"江西", "南昌"},
    {"河南", "郑州"},     {"河北", "石家庄"},     {"香港", "香港"}, {"澳门", "澳门"},
    {"台湾", "台北"},     {"甘肃", "兰州"},       {"贵州", "贵阳"}, {"海南", "海口"},
    {"吉林", "长春"},     {"内蒙古", "呼和浩特"}, {"宁夏", "银川"}, {"青海", "西宁"},
    {"山西", "太原"},     {"新疆", "乌鲁木齐"},   {"西藏", "拉萨"}, {"云南", "昆明"},
};

constexpr std::array<const char*, 16> kNickHeads = {
    "阳光", "快乐", "小草", "蓝天", "星星", "优品", "时尚", "百货",
    "数码", "潮流", "开心", "麦田", "橙子", "小熊", "木棉", "海豚",
};
constexpr std::array<const char*, 8> kNickTails = {
    "小铺", "小店", "之家", "生活馆", "精品店", "杂货铺", "工作室", "商行",
};

// Indexed by the level itself, so entry 0 is only a filler: level 1 starts at 4 points, level 2 at
// 11, level 20 at 10000001.
constexpr int64_t kCreditFloors[21] = {
    0,     4,     11,    41,     91,     151,    251,     501,     1001,    2001,     5001,
    10001, 20001, 50001, 100001, 200001, 500001, 1000001, 2000001, 5000001, 10000001,
};

// splitmix64: a small generator with a fixed seed, so every start builds the same data.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0..n-1 and needs n above zero, since the remainder by zero is undefined. Each call uses
  // up exactly one number whatever n is, so a longer word list changes the picks from that list
  // but does not shift the later draws.
  int64_t Below(int64_t n) { return static_cast<int64_t>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
};

// Cuts before converting: the byte of '|' (0x7C) can also be the second byte of a GBK character,
// so searching converted text could split a character in two. A list without a bar gives one
// element.
std::vector<std::string> Split(const char* words) {
  std::vector<std::string> out;
  std::string all = words;
  size_t start = 0;
  for (;;) {
    const size_t bar = all.find('|', start);
    // For the last piece `bar` is npos, and the huge length that results is cut by substr to the
    // end of the string.
    out.push_back(Gbk(all.substr(start, bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// The first draw picks the band and the second the level within it: 30 % get levels 1..5, 40 %
// 6..10, 22 % 11..15 and 8 % 16..20. A roll of 75 falls in the third band.
int CreditLevel(Random& r) {
  const int64_t roll = r.Below(100);
  if (roll < 30) return 1 + static_cast<int>(r.Below(5));   // hearts
  if (roll < 70) return 6 + static_cast<int>(r.Below(5));   // diamonds
  if (roll < 92) return 11 + static_cast<int>(r.Below(5));  // blue crowns
  return 16 + static_cast<int>(r.Below(5));                 // gold crowns
}

std::string PictureName(Random& r) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
  std::string name = std::string("i").append(std::to_string(1 + r.Below(4))).append("/T1");
  // The -1 leaves out the literal's closing NUL, which would otherwise end up inside some names.
  for (int i = 0; i < 14; ++i) name += kChars[r.Below(static_cast<int64_t>(sizeof kChars - 1))];
  return name + ".jpg";
}

char FoldAscii(char c) {
  // The cast matters because bytes of GBK text can be negative as plain char, and std::tolower is
  // undefined for negative values other than EOF.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

int64_t CreditLevelFloor(int level) {
  // Clamping keeps the index inside the table: level 0 reads as level 1 and level 25 as level 20.
  return kCreditFloors[std::clamp(level, 1, 20)];
}

std::string LocationText(const Seller& seller) {
  if (seller.province == seller.city) return seller.city;
  return seller.province + " " + seller.city;
}

// Expects an amount of zero or more, as both the quotient and the remainder would carry a minus
// sign. The padding keeps the second decimal: 1205 gives "12.05", not "12.5".
std::string Yuan(int64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return text;
}

bool ContainsWord(const std::string& text, const std::string& word) {
  if (word.empty()) return true;
  // The bound is written as a sum because the sizes are unsigned: text.size() - word.size() would
  // wrap round for a word longer than the text. As it stands, such a word skips the loop and gives
  // false.
  for (size_t i = 0; i + word.size() <= text.size();) {
    bool same = true;
    for (size_t j = 0; j < word.size() && same; ++j)
      same = FoldAscii(text[i + j]) == FoldAscii(word[j]);
    if (same) return true;
    // Stepping by whole characters keeps a match from starting at the second byte of one character
    // and running into the next.
    i += static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;  // next GBK character
  }
  return false;
}

Catalogue::Catalogue() {
  // All draws below come from this one sequence, so adding, removing or reordering a draw changes
  // everything generated after it.
  Random r{20100601};
  const auto& categories = CategoryIds();

  std::vector<std::vector<std::string>> nouns;
  for (const char* list : kNouns) nouns.push_back(Split(list));

  sellers.reserve(kSellers);
  for (size_t i = 0; i < kSellers; ++i) {
    Seller s;
    // The step of 7919 is larger than the greatest random addition, 6999, so oids rise strictly:
    // seller 0 ends at 100006999 at most and seller 1 starts at 100007919 at least. FindSeller
    // depends on this.
    s.oid = 100000000 + static_cast<int64_t>(i) * 7919 + r.Below(7000);
    s.mall = r.Chance(15);
    const std::string head = kNickHeads[r.Below(kNickHeads.size())];
    const std::string tail = s.mall ? "旗舰店" : kNickTails[r.Below(kNickTails.size())];
    s.nick = Gbk(head + tail);
    // The index keeps these nicks distinct although heads and tails repeat. Mall nicks carry no
    // number, so two mall sellers can share one.
    if (!s.mall) s.nick.append("_").append(std::to_string(i));
    s.credit_level = CreditLevel(r);
    const int64_t floor = CreditLevelFloor(s.credit_level);
    // Level 20 needs its own ceiling: CreditLevelFloor(21) is clamped to level 20, which would
    // make the range empty and call Below(0).
    const int64_t ceiling = s.credit_level == 20 ? 20000000 : CreditLevelFloor(s.credit_level + 1);
    // The score stays below the next level's floor: level 3 gives 41..90.
    s.credit_score = floor + r.Below(ceiling - floor);
    const Place& place = kPlaces[r.Below(std::size(kPlaces))];
    s.province = Gbk(place.province);
    s.city = Gbk(place.city);
    sellers.push_back(std::move(s));
  }

  const std::string free_shipping = Gbk("包邮");
  products.reserve(kProducts);
  for (size_t i = 0; i < kProducts; ++i) {
    Product p;
    // As with the sellers, a step of 97000 and an addition below 1000 keep the ids unique and
    // rising, which FindProduct needs.
    p.id = 2200000000LL + static_cast<int64_t>(i) * 97000 + r.Below(1000);
    // Entry 0 of the category list is passed over, so the list must reach index 68. `nouns` counts
    // from 0, hence the -1 when the names are looked up.
    const size_t category = 1 + static_cast<size_t>(r.Below(68));
    p.category_id = categories[category].value;
    const auto& names = nouns[category - 1];

    std::string title;
    if (r.Chance(70)) title += Gbk(kLeads[r.Below(kLeads.size())]) + " ";
    if (r.Chance(50)) title += Gbk(kAdjectives[r.Below(kAdjectives.size())]);
    // The noun is the one part every title has; the parts around it are optional.
    title += names[r.Below(static_cast<int64_t>(names.size()))];
    if (r.Chance(80)) title.append(" ").append(free_shipping);
    if (r.Chance(40)) title.append(" ").append(Gbk(kExtras[r.Below(kExtras.size())]));
    p.title = std::move(title);

    const int64_t band = r.Below(100);
    // Half the products cost 5..99 yuan, 35 % cost 100..999 and 15 % cost 1000..9999, before the
    // fen are added.
    const int64_t yuan = band < 50   ? 5 + r.Below(95)
                         : band < 85 ? 100 + r.Below(900)
                                     : 1000 + r.Below(9000);
    static constexpr int64_t kFen[] = {0, 0, 50, 80, 90, 99};
    // 70 % take a usual price ending and the rest any fen: 12 yuan with the ending 90 gives 1290.
    // The lowest possible price is 500 fen.
    p.price_cents = yuan * 100 + (r.Chance(70) ? kFen[r.Below(6)] : r.Below(100));
    p.commission_bp = static_cast<int>(100 + 50 * r.Below(99));  // 1.00% .. 50.00%
    p.promotions = static_cast<int>(r.Chance(30) ? r.Below(50000) : r.Below(2000));
    p.seller = static_cast<size_t>(r.Below(static_cast<int64_t>(sellers.size())));
    p.picture = PictureName(r);
    products.push_back(std::move(p));
  }
}

namespace {

// The day's draw for a product: the same for the same id and day on every start.
uint64_t DayDraw(int64_t product_id, int day) {
  // A fresh generator per call keeps the result independent of the order of calls. The
  // multiplication may wrap, which is well defined for unsigned numbers.
  Random r{static_cast<uint64_t>(product_id) * 0x100000001B3ULL ^ static_cast<uint64_t>(day)};
  return r.Next();
}

}  // namespace

int PriceMoveOnDay(int64_t product_id, int day) {
  if (day <= 0) return 0;
  const uint64_t share = DayDraw(product_id, day) % 100;
  // Shares 0..9 make the product cheaper, 10..14 dearer, and 15..99 leave the price alone.
  return share < 10 ? -1 : share < 15 ? 1 : 0;
}

int64_t PriceOnDay(const Product& product, int day) {
  const int move = PriceMoveOnDay(product.id, day);
  if (move == 0) return product.price_cents;
  // This repeats the draw that decided the direction. Dropping the low 8 bits loosens the tie
  // between the two: without the shift, a share of 12 would force draw % 16 to be a multiple of
  // four.
  const uint64_t draw = DayDraw(product.id, day) >> 8;
  const int64_t percent = move < 0 ? 5 + static_cast<int64_t>(draw % 26)   // 5..30
                                   : 5 + static_cast<int64_t>(draw % 16);  // 5..20
  // Whole fen, and always a move: at least one fen, never down to nothing.
  const int64_t change = std::max<int64_t>(1, product.price_cents * percent / 100);
  // The change was rounded down to whole fen: 1999 fen at 15 per cent moves by 299, to 1700 or to
  // 2298.
  return move < 0 ? std::max<int64_t>(1, product.price_cents - change)
                  : product.price_cents + change;
}

const Catalogue& Catalogue::Get() {
  // Built on the first call, with C++ making other threads wait until it is complete. Later calls
  // return the same object, so pointers to its products and sellers stay valid until the program
  // exits.
  static const Catalogue catalogue;
  return catalogue;
}

const Product* Catalogue::FindProduct(int64_t id) const {
  const auto it = std::lower_bound(products.begin(), products.end(), id,
                                   [](const Product& p, int64_t value) { return p.id < value; });
  // lower_bound gives the first id that is not smaller, which for an unknown id is a neighbour or
  // the end, so both must be checked.
  return it != products.end() && it->id == id ? &*it : nullptr;
}

const Seller* Catalogue::FindSeller(int64_t oid) const {
  const auto it = std::lower_bound(sellers.begin(), sellers.end(), oid,
                                   [](const Seller& s, int64_t value) { return s.oid < value; });
  return it != sellers.end() && it->oid == oid ? &*it : nullptr;
}

// Scans every product and keeps those that pass all the filters, so a default query returns the
// whole catalogue.
std::vector<const Product*> Catalogue::Search(const ListQuery& q) const {
  std::vector<const Product*> found;
  const auto within = [](int64_t value, const std::optional<int64_t>& from,
                         const std::optional<int64_t>& to, int64_t scale) {
    // `scale` brings the bound to the unit of the value: 20 yuan becomes 2000 fen, 5 per cent
    // becomes 500. Both ends are inclusive, so an upper bound of 20 yuan keeps 2000 fen and drops
    // 2001.
    if (from && value < *from * scale) return false;
    // An upper bound of 0 means none, as the list address sends a range only then.
    if (to && *to > 0 && value > *to * scale) return false;
    return true;
  };
  for (const Product& p : products) {
    const Seller& s = SellerOf(p);
    if (!q.category.empty() && q.category != "0" && p.category_id != q.category) continue;
    if (!within(p.commission_bp, q.commission_from, q.commission_to, 100)) continue;
    if (!within(p.promotions, q.promotions_from, q.promotions_to, 1)) continue;
    // Filters on the price of the query's day: a product of 100 yuan that is down to 80 that day
    // passes an upper bound of 90.
    if (!within(PriceOnDay(p, q.day), q.price_from, q.price_to, 100)) continue;
    if (!within(s.credit_level, q.credit_from, q.credit_to, 1)) continue;
    if (q.mall_only && !s.mall) continue;
    // One matching place is enough, and names must match whole. A province name selects the
    // sellers of all its cities.
    if (!q.places.empty() &&
        std::none_of(q.places.begin(), q.places.end(), [&](const std::string& place) {
          return place == s.province || place == s.city;
        }))
      continue;
    // Words are matched separately, so their order in the title does not matter. With no words at
    // all, all_of is true and the filter passes.
    if (!std::all_of(q.words.begin(), q.words.end(),
                     [&](const std::string& word) { return ContainsWord(p.title, word); }))
      continue;
    found.push_back(&p);
  }
  return found;
}

}  // namespace ovrindle::demo
