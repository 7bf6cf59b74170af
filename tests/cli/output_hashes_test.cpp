// The bytes every output type writes, kept as SHA-256 values: a change of
// the engine that should leave the files as they are shows here with the
// type and clip whose file changed.
//
// Each catalogue type converts two clips in this process, as the converter
// does with "-t CODE", with bit-exact output asked for (no random
// identifiers, no version strings), so that the bytes repeat run after run.
// The values belong to the libraries they were recorded with: on other
// libraries (another fingerprint) the tests skip.
//
// To record the values anew (after a change that is meant to change the
// files, or on new libraries), run
//   QUVEXA_RECORD_OUTPUT_HASHES=1 test_cli --gtest_filter='EveryType/OutputHashes.*'
// and put the printed fingerprint and lines in place of kRecordedWith and
// kRecorded below.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include "cli/cli_jobs.h"
#include "cli/cli_options.h"
#include "engine/transcoder.h"
#include "platform/code_page.h"
#include "platform/main_thread.h"
#include "profiles/output_catalogue.h"
#include "program_checks.h"
#include "support/media_libraries.h"
#include "support/test_media.h"

namespace {

// The bit-exact flags of the muxer and of the audio and video encoders.
constexpr const char* kBitExact = "fflags=+bitexact<CRLF>flags=+bitexact";

// The fingerprint LibraryFingerprint() must match character for character before kRecorded is
// compared. In recording mode the test prints the current one in the same form, ready to replace
// this value.
constexpr const char* kRecordedWith =
    "5.1.9-0+deb12u1 avcodec 59.37.100 avformat 59.27.100 avfilter 8.44.100 avutil 57.28.100 swscale 6.7.100 "
    "swresample 4.7.100";

// "clip code" -> SHA-256 of the file, or "encoder missing".
const std::map<std::string, std::string> kRecorded = {
    {"cif 500", "6736bf4f7128ee023f676a01d32471ccfd30334bfc69cac777e12dab1d9e5a46"},
    {"wide 500", "0237859942f1b007e20f0da4321a666a747e6b593ae3ec7f1ec839135a636c90"},
    {"cif 501", "dfcbd08c3d044ceacb2bbd3558065d7b64796f59dafa8f246187a59f4ac00db3"},
    {"wide 501", "820e6dd43949c19c3becf740d4738a455e7d32a25f7f9d99e67069a284c96146"},
    {"cif 502", "c68c94fdbb5c2afce7b3b340e72a0613b42c159b9991e7d4bbe8c0399150b218"},
    {"wide 502", "e747d96fcddb6783e0e6e98a494d597dcea7b4245a2b89a32de444d28511ace7"},
    {"cif 503", "6736bf4f7128ee023f676a01d32471ccfd30334bfc69cac777e12dab1d9e5a46"},
    {"wide 503", "e0d8083cac2fef6e5a323ac68fb5d2cf4fb61d105773d92c7d8962eebd442490"},
    {"cif 504", "ca7573307c4df5381db797090b88ee24905b2a6f55957e7951ae16e11bd768cc"},
    {"wide 504", "933eec2176d2484431a119b96983c2d5339aacae9df1e78393ec09a945dd7644"},
    {"cif 505", "7dc70cf0dc943dafb84afb3260a95b9bb14ba6e37c644f80dd39d1f149f8c7c1"},
    {"wide 505", "10a8be0f0ea7f08b30aa816caab585e6f08b400f0538e99a8a7578cdc67347f9"},
    {"cif 506", "72fb7d3b87ccee6b14ce6dfec23bcc2c0b4419b06f3d6bf06b2de903c82f0f88"},
    {"wide 506", "afa23fae26cd0f80fa0c0dcd03331fbb7dbfdd782a4f5da037d4155f4ea56535"},
    {"cif 507", "f28a82b9207728e028f05efe908d4242fba3ae9d2119fcf51bf159a5f645985e"},
    {"wide 507", "5973ab8edd59bae6616b558e50db6826b3afadd89910c79b195923e4c605e2f9"},
    {"cif 508", "6eb70abf10690eb54f8226bcdb64de09728da9475602cd9db36ec3c763866c9f"},
    {"wide 508", "10d050498b9503e93fb38a1e4cf7dca05f70dda24bd98302545c67fd3f4e8f4f"},
    {"cif 509", "f444fc93fb156071cfb7b3d94427e1801273c629d7de07579f673611f8ec6c51"},
    {"wide 509", "e00c981d7b5a68b9e993f1428a2dc445346cc19c6df2033a12fab0cf29e9bffe"},
    {"cif 510", "4cabf3cce6bec4d44dedf178aaa433fafb83b7099ed09fbc7d99245ffc7418fb"},
    {"wide 510", "7141c38548362a78394811ff3562e51ed46dd3632bdfb992dd041891655c01c9"},
    {"cif 511", "4ae4163607b2aae8401761d0151bb946002d48abc17982ec311d2ae9b1d451b7"},
    {"wide 511", "169b3dbbd2f4a17325b044b8a249dc1824efafc1590333ab3ad37b1b53af6ecd"},
    {"cif 512", "dd4b165cd7bd140e87620744772892b65cdbf1c879fc37792f0bd0ee448f0561"},
    {"wide 512", "c20efba92276e7a7c71997b4e88de620a350ec6bb5bbf67f196a99085fc0ace0"},
    {"cif 513", "33866fb4fd2e934de1a8b05a139841dba743158b1df7e684909b87c2ba5b1634"},
    {"wide 513", "13891a19cb3bb58f5773945a37598d1392293878cc3a25cefcad3487a68d06c6"},
    {"cif 514", "0e2888712384f6aeaf75d461672f66adcaf9ff1f7b133db1d9c1f101f12e068f"},
    {"wide 514", "a0bb16f7171763784b59600bc54f004e71b948a3a6a72cbbaa8dff4bd23d2513"},
    {"cif 515", "cb983ff6615f447c3da880f8272caf79f3015a15711aabfd3375048fb933d059"},
    {"wide 515", "90fbde7c57355a7da0de5211cc8b6e3e30f28714b04111d0b1fc3c8f43011ae9"},
    {"cif 516", "0a0ceebc049e0768710a0a29341cb1903e822aff45e265389518a0245bccc57c"},
    {"wide 516", "980397781896e1744aa07d65177e51009bfb8f53900935ac278647694633d834"},
    {"cif 517", "1fa1104fae06e56150cd6a9a5e2f24fe321674abaf9a36a364553a14235a1cee"},
    {"wide 517", "e8c07d2f340c5012c4f6f826ff4c169e0f9c7f788871fa887d3a93a2dd0dbe45"},
    {"cif 518", "146902ae2c776b500790de8de937fdb30fcec5e8528831bea082f275f306247f"},
    {"wide 518", "06bcf3c8f90b0328667670838c489db332d6f093d1965b2cc6b356ca6669058d"},
    {"cif 519", "5336a8861e10bddd794b1059d70e7fd235d53f033c03bb1537ebdcc0f0520d26"},
    {"wide 519", "74f2fcc211cb1c0cb79abfee701a7071bee19207f0f93ce787729c69fa40632d"},
    {"cif 520", "6056c51f3e091a72240fd978e22ef074683ce88e952a4b4c3312c3443e92d844"},
    {"wide 520", "1552ce8b1918733c08218c12d5388938a09662ef851823acc85dc2bf2a2add61"},
    {"cif 521", "129c35648666a3fcd95fd060ca4a24913229ff358a83cd4790c9c39d790b7224"},
    {"wide 521", "c10e07b0802e332beee416389270a3fee7788a7a18e1abb2d8b12be80bf62d74"},
    {"cif 522", "1bf7d376ef58a544c3d6b2e1be6886d8c3fc150d45b905641c0ff7112bacea2c"},
    {"wide 522", "a16bd4692b839ca4ab770d7bb73f33488629ee2cfa3aa5eb717df4747db06c1b"},
    {"cif 523", "16b87e3177174711c3af7266092730e9865f6a31fbdfdeb60e88be77e97a0ab3"},
    {"wide 523", "5ce6248316f4bc3f5f28b952d0360eebbc6121c2526a67df390457ca882537b3"},
    {"cif 524", "00565475d230f2c27467e9e41d0d690e4b38c27f79a1808a4ef0c290a070e065"},
    {"wide 524", "0a97dcf17a11c08b685b46cc8e4fe59cb27f7dbf886ca333334c56a658c3b161"},
    {"cif 525", "7a4df7cecc62d120c79b0fa4bf413134bb09ccdd43d3f00e1525e301228bf0d8"},
    {"wide 525", "d26a70f28b2e5b1c25386deed58ce1c225edabc1f91ec2634d54508f2aa91417"},
    {"cif 526", "5ca5487dfa5254381d6954b788304fdc7f858c487ada4d3bd6c2f84d7eb395c4"},
    {"wide 526", "1dc94e2aef0f62bd4bcee52d96b1356f2b9e7d320f37bc7585ec9eb31f3b0432"},
    {"cif 100", "158df632e5befc331f2c0703672198a1a550988de6e39b69e3792c4066ddce98"},
    {"wide 100", "a2a6f58757decfdc7aed5f6c7c5d446ced8046270fba60e531b16550bf478c35"},
    {"cif 101", "4cdbc8872128c4407699e82e8647f2a5c7d60c79d2ead94e1d3c8df60734d926"},
    {"wide 101", "9d2e4ea473abc627351756bf97f0cc4484054ba9554432e6578f452ba74b9619"},
    {"cif 102", "89d36c71f7a4d6c49d3b772110961952fdbaaa9309fae25da4becedf46e92bb3"},
    {"wide 102", "c4664c5ad9bfcb4be2584540e91627a409540621bef6b50f424e9eeb3337a65f"},
    {"cif 103", "e7d2182b8712dd257da338894f8f3c562568369ec0c74d84aecce7a5d54261f3"},
    {"wide 103", "64ae58821dff8d6eb8301cc5b9419582923e3c8320c1245e3548f743655df97b"},
    {"cif 104", "ef293a2cb4d19a14e81873e6803983dcd12ac87cf6743b62f6c27c97a8768eb3"},
    {"wide 104", "306b8eb2ed37d6de16b4d2faaef72b5c03f4008f91688432b8fc0865be35c39b"},
    {"cif 105", "88696ab83dba8a662cfe5c7f61a0c47bf40b3339ae4bff93277b42d4e67fd136"},
    {"wide 105", "05196863c69f69da314664c0160ef9b7f9eb429dd52c8df7fdd5ff04976d583c"},
    {"cif 106", "1c8b3bae8e9f239fab1afa9528b5c7b1bebdcc0afeb3c9c1a5c5f911b01430b2"},
    {"wide 106", "3a8d3bf56033ecce5dfc83e2aca1bc6f90a67a5d08ab8a0d7e12fd4cb067507f"},
    {"cif 107", "41a3d72fdf084d3b42d698a9e636744d02e86f1d41db7b6f525436441f54cc73"},
    {"wide 107", "86690007b874813bf0d712c26282bfbbb27f1d2bd06ba350778828db73e5606e"},
    {"cif 108", "363a28b93d25938e01fd6de43b3d8cb2fb9bee75c559999864d12741ca2a56fa"},
    {"wide 108", "44dcd688e178b42c7ff2c8e5ebfbc1a2acc8ddd0676a10bb36b42380fa4c21e2"},
    {"cif 109", "b0c37d448020fb7d6902dec77bca22246390a9d5af7332d010d7f53d76f655c4"},
    {"wide 109", "3a896ee982f8081fcb82862a64758077a758e48fdb9a2b46595edff53d574fb3"},
    {"cif 110", "4bc92114b216aa431cf965ae6bdf65556374d84bda8684f26ac9e4f5cf429fea"},
    {"wide 110", "e9cffb2f92aa4eac3bae3277c67d3aad8f93b95332782cb03cb1da01fde37659"},
    {"cif 111", "d6d53a23c92460a628baf8df8611d6da88faecb1cc52a811c683d7602735aa31"},
    {"wide 111", "ed837e7531df085d72aee2b7e7274688c4fea53611259b008c64ce645fe83a93"},
    {"cif 112", "937b587164a8947dda89bd36df43df8584d30a3c00491b35cf758cf2fed0bfee"},
    {"wide 112", "515fd7753339834a9df6c0d7ed0cbd83fc52facafb4ac888d3d2fc0d9c6230b7"},
    {"cif 113", "f9cd3edd42982759f82f3a1cd97794b944efae6e40a0eb32649150d6e775ade9"},
    {"wide 113", "f95d24a4bc9262459b9593690cc99779c7a6514cd62124fb45715eec8b8ad0f5"},
    {"cif 114", "959aee3f034a82840eb948ec07da0ac131749aad05ad915965778efae863af4a"},
    {"wide 114", "c18da2bf31d637b5ee2e4037aae42b3fbb02f38139d4113755909820e6ae38a4"},
    {"cif 115", "afc0fd63b53a49d5acc58337953f5081e3e3904854eb3501ed27679624b7b826"},
    {"wide 115", "4f4a5709f94226bdcaa763c3191dc2312105cc54ae860e54829ff35a5aa80be0"},
    {"cif 116", "9dc1b0d2d6e4fe04561b79700243f84cd4e1373c72d71cf6acffdfc58fb266c9"},
    {"wide 116", "a41910562fc925ccb1dc47aec5b7d22235d131be2835552b52c32bdce17a302c"},
    {"cif 117", "4e8375558c560f7bfcf30a8c9c06358e16622bc38258c7656af8e35443227384"},
    {"wide 117", "6dc24a8e77008407ff4a46d67eda3846d2e03edd94a42c6dffce1c87db65d84c"},
    {"cif 118", "11b9871dbd4548ec26754c3efc465b6c8f27f0a080f5092d2c4ac643bd1c0539"},
    {"wide 118", "b63d54045eb16b121181c2b0aeb84f710e8402eca6116bfc02f46cfa34b461ea"},
    {"cif 119", "baf102d0e1c37515e80cf76b85d08bffd24559e505b27026c4ae32069f0402d3"},
    {"wide 119", "ea8cac77cac62dc15eba0567c60f02afd71a8d0b9ca54d15b26a50ba9ee9ceb0"},
    {"cif 1", "1520cc1d4a45f33434d1f473d0fbda0d2709983eb4f69676dc8a13a61821f991"},
    {"wide 1", "0774996ccab78b8e054132e559de864257eee7ddbefe9e600e6d8bd56ea92844"},
    {"cif 2", "1520cc1d4a45f33434d1f473d0fbda0d2709983eb4f69676dc8a13a61821f991"},
    {"wide 2", "0774996ccab78b8e054132e559de864257eee7ddbefe9e600e6d8bd56ea92844"},
    {"cif 3", "1520cc1d4a45f33434d1f473d0fbda0d2709983eb4f69676dc8a13a61821f991"},
    {"wide 3", "0774996ccab78b8e054132e559de864257eee7ddbefe9e600e6d8bd56ea92844"},
    {"cif 4", "f28a82b9207728e028f05efe908d4242fba3ae9d2119fcf51bf159a5f645985e"},
    {"wide 4", "5973ab8edd59bae6616b558e50db6826b3afadd89910c79b195923e4c605e2f9"},
    {"cif 5", "eef466c9a2f2d73c6bac3ff92b69f4b113561fda79e00d065aa9d29266ce0c4e"},
    {"wide 5", "7a3e67af9e89ba4009a0a23583680d24aff0f65bcb101681f8ecb0cda81d2787"},
    {"cif 6", "72fb7d3b87ccee6b14ce6dfec23bcc2c0b4419b06f3d6bf06b2de903c82f0f88"},
    {"wide 6", "afa23fae26cd0f80fa0c0dcd03331fbb7dbfdd782a4f5da037d4155f4ea56535"},
    {"cif 7", "72fb7d3b87ccee6b14ce6dfec23bcc2c0b4419b06f3d6bf06b2de903c82f0f88"},
    {"wide 7", "afa23fae26cd0f80fa0c0dcd03331fbb7dbfdd782a4f5da037d4155f4ea56535"},
    {"cif 8", "72fb7d3b87ccee6b14ce6dfec23bcc2c0b4419b06f3d6bf06b2de903c82f0f88"},
    {"wide 8", "afa23fae26cd0f80fa0c0dcd03331fbb7dbfdd782a4f5da037d4155f4ea56535"},
    {"cif 9", "72fb7d3b87ccee6b14ce6dfec23bcc2c0b4419b06f3d6bf06b2de903c82f0f88"},
    {"wide 9", "afa23fae26cd0f80fa0c0dcd03331fbb7dbfdd782a4f5da037d4155f4ea56535"},
    {"cif 10", "c68c94fdbb5c2afce7b3b340e72a0613b42c159b9991e7d4bbe8c0399150b218"},
    {"wide 10", "e747d96fcddb6783e0e6e98a494d597dcea7b4245a2b89a32de444d28511ace7"},
    {"cif 11", "af2443fb371283f6f595d9d0723e31e0ca4759ca761fd1603ef4c270483ed2e9"},
    {"wide 11", "6e6afa782247af63823137f39d9ee162a3cd5b493efa1a71b6c27315ea8f09c7"},
    {"cif 12", "c68c94fdbb5c2afce7b3b340e72a0613b42c159b9991e7d4bbe8c0399150b218"},
    {"wide 12", "e747d96fcddb6783e0e6e98a494d597dcea7b4245a2b89a32de444d28511ace7"},
    {"cif 13", "cb983ff6615f447c3da880f8272caf79f3015a15711aabfd3375048fb933d059"},
    {"wide 13", "90fbde7c57355a7da0de5211cc8b6e3e30f28714b04111d0b1fc3c8f43011ae9"},
    {"cif 14", "0a0ceebc049e0768710a0a29341cb1903e822aff45e265389518a0245bccc57c"},
    {"wide 14", "980397781896e1744aa07d65177e51009bfb8f53900935ac278647694633d834"},
    {"cif 15", "23e69004f467817dbd62088699efd97c354251d1613b53a3b49e5d528d7e7a3e"},
    {"wide 15", "0d777736c56eb1f98721556883baf6516ecb7e5ae293a19289de85f0e0132a5b"},
    {"cif 16", "a0906a14f89f9ca4d8f395575d83a50dd7f9202d71ef1716b044db89d629d0f1"},
    {"wide 16", "cbec8c6d1ab87391c660faca820a60f6ee7857bc7543591a7969ee5fd7b35e74"},
    {"cif 17", "d1efb751084dc105daf3709f4145333ef810e7b172c13480410e934ff58fabb2"},
    {"wide 17", "f8b74142590126e2d283c032d6765ca3d4d204d993414fbf0f0113f7f1de93d1"},
    {"cif 18", "1bf7d376ef58a544c3d6b2e1be6886d8c3fc150d45b905641c0ff7112bacea2c"},
    {"wide 18", "a16bd4692b839ca4ab770d7bb73f33488629ee2cfa3aa5eb717df4747db06c1b"},
    {"cif 19", "1fa1104fae06e56150cd6a9a5e2f24fe321674abaf9a36a364553a14235a1cee"},
    {"wide 19", "e8c07d2f340c5012c4f6f826ff4c169e0f9c7f788871fa887d3a93a2dd0dbe45"},
    {"cif 20", "cf9c54f83b26909a15745346af4a3b37d25f441a652ebaa3e9801fa7c6251090"},
    {"wide 20", "563f0760879dca984cf873b03bd310a2b55010f97642a39a65b58d6c9d7ee892"},
    {"cif 21", "146902ae2c776b500790de8de937fdb30fcec5e8528831bea082f275f306247f"},
    {"wide 21", "06bcf3c8f90b0328667670838c489db332d6f093d1965b2cc6b356ca6669058d"},
    {"cif 22", "581ff2a1d90cb4b38063150187faaa755a00ebadc72b719134fa07a3c241d2f7"},
    {"wide 22", "43d88787ac6c7d98e1925306bbff1db6deadb2a79bc539dbfccbf0ca13905645"},
    {"cif 23", "2d07d933a2e44c571aa637d5d1590355b97630cbe740143ecb864de0d3019c93"},
    {"wide 23", "cebe4092929bc806aba5c3baa2613bd049f41f4d978159b33cc7713c73be0351"},
    {"cif 24", "6df24e566f364cbe3acb5017b0dce432789aab6f24acaab9cac01460a023525b"},
    {"wide 24", "0ab2bf86ce2500239c735af9e77bcd7eeb7473a1edd1c1650310a9cdd920a3ad"},
    {"cif 200", "00565475d230f2c27467e9e41d0d690e4b38c27f79a1808a4ef0c290a070e065"},
    {"wide 200", "0a97dcf17a11c08b685b46cc8e4fe59cb27f7dbf886ca333334c56a658c3b161"},
    {"cif 201", "7a4df7cecc62d120c79b0fa4bf413134bb09ccdd43d3f00e1525e301228bf0d8"},
    {"wide 201", "d26a70f28b2e5b1c25386deed58ce1c225edabc1f91ec2634d54508f2aa91417"},
    {"cif 202", "5ca5487dfa5254381d6954b788304fdc7f858c487ada4d3bd6c2f84d7eb395c4"},
    {"wide 202", "1dc94e2aef0f62bd4bcee52d96b1356f2b9e7d320f37bc7585ec9eb31f3b0432"},
    {"cif 203", "4763dced3a33e5ae2c790bcd3bb1794b06c39d6c8433eabc778ef2c146d7438d"},
    {"wide 203", "35d42f910052766975b3135e0ff02f2117a138aec8db5917271948d9c8585e9f"},
    {"cif 204", "febc4c1277e4dfe1f322a28e415cfe96a105374e861dfeb0100f00986c4961e7"},
    {"wide 204", "dd3cdf96fa2850653dd7c57403c4303823b0178a7b35b9264a42abf5ea27b37e"},
    {"cif 205", "be1da3ce8b82f148c4c4af27f2c63c35d5fd45ff08d81daa248ac0977e514e5e"},
    {"wide 205", "d0e32af63e3cb8dc33989d795fb46b53813d46a14e0662c4efe0d1c474d88649"},
    {"cif 206", "bc2775e672957248a8bc6828b427de0dd20c551a3a11b4d0f2f2eb684f2b2794"},
    {"wide 206", "73635010925f4b88af838fb47148d37a316fc591fd616ff7ca7536d3c8b2f9fa"},
    {"cif 207", "af71f028a596d7d21f02301a63533afcc0b3015f00792cacd2a5cd2081491c30"},
    {"wide 207", "093ada93979928db95580326d0add2d6a962948fa9a099fb9884b2f19427aa43"},
    {"cif 208", "cbc85d1bcdf8ee71cea981f9bab7eb42e8025b422718f469cbbbabd7ce817cbb"},
    {"wide 208", "c445baad2c7ce07bc14f73a9e9a1523bc71501c6db70d925a1d27cf3651776ce"},
    {"cif 209", "encoder missing"},
    {"wide 209", "encoder missing"},
};

// A clip that every type converts. Name is the first word of each kRecorded key, as in "cif 500".
// File and Spec go to testsupport::CachedMedia, which returns the input's path.
struct TClip {
  const char* Name;  // in the keys of kRecorded
  // The cache file name, whose extension matches Spec's container: .avi for the AVI spec and .mkv
  // for Matroska.
  const char* File;
  testsupport::MediaSpec Spec;
};

// Half a second each (the HD types encode large pictures): CIF pictures at
// 25 fps with stereo MP3 at 44.1 kHz, which most types scale and resample;
// and a wide picture at 30 fps with mono AAC at 48 kHz.
std::vector<TClip> Clips() {
  // Only size and length are overridden, so the frame rate and audio come from the AVI/MPEG-4/MP3
  // spec as it is.
  testsupport::MediaSpec cif = testsupport::AviMpeg4Mp3Spec();
  cif.width = 352;
  cif.height = 288;
  cif.seconds = 0.5;
  // Starts from a default MediaSpec, so any field not set below keeps MediaSpec's default.
  testsupport::MediaSpec wide;
  wide.container = "matroska";
  wide.videoCodec = "mpeg4";
  wide.width = 424;
  wide.height = 240;
  // The frame rate as a fraction, here 30/1.
  wide.frameRate = {30, 1};
  wide.audioCodecs = {"aac"};
  wide.sampleRate = 48000;
  wide.channels = 1;
  wide.seconds = 0.5;
  // Clips are converted, and recorded lines printed, in this order: "cif" first, then "wide".
  return {{"cif", "hashes_cif.avi", cif}, {"wide", "hashes_wide.mkv", wide}};
}

std::string VersionText(unsigned version) {
  return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
         std::to_string(AV_VERSION_MICRO(version));
}

// The run-time libraries: their build's version text and each library's version.
std::string LibraryFingerprint() {
  // Loads the converter's libraries before any lib:: function below is called.
  testsupport::LoadConverterLibraries();
  // The version text, then each library's name and version in a fixed order, joined by single
  // spaces. The layout must stay identical to kRecordedWith, or every comparison skips.
  return std::string(lib::av_version_info()) + " avcodec " + VersionText(lib::avcodec_version()) +
         " avformat " + VersionText(lib::avformat_version()) + " avfilter " +
         VersionText(lib::avfilter_version()) + " avutil " + VersionText(lib::avutil_version()) +
         " swscale " + VersionText(lib::swscale_version()) + " swresample " +
         VersionText(lib::swresample_version());
}

// Only the exact value "1" turns recording on. An unset variable, "0" or "true" all mean compare.
bool Recording() {
  const char* value = std::getenv("QUVEXA_RECORD_OUTPUT_HASHES");
  return value && std::string(value) == "1";
}

// Converts the job through the engine component; "" or the failure.
std::string Convert(const cli::TJobPlan& job) {
  // A fresh transcoder for each conversion, so no task or callback carries over between clips.
  TTranscoder transcoder;
  // Set by the terminate callback on the delivery thread and polled by the wait below. It is
  // atomic because two threads touch it.
  std::atomic<bool> ended{false};
  std::string failure;  // written by the delivery thread before `ended`
  // Events are not handed to the main thread, so the callback runs on the delivery thread. That is
  // why `ended` is atomic and why `failure` is written before it.
  transcoder.SetTriggerEventInMainThread(false);
  // A non-negative TaskIndex reports one task; a task counts as failed if it threw or did not
  // finish, with the exception message taking precedence over "not finished". A negative TaskIndex
  // marks the end of the whole run.
  transcoder.SetOnTerminate([&](TCustomTranscoder*, const TTerminateInfo& info) {
    if (info.TaskIndex >= 0 && (info.Exception || !info.Finished))
      failure = info.Exception ? info.ExceptionMsg : "not finished";
    // The store comes after any write to `failure`, and both the store and the load are
    // sequentially consistent. A waiter that sees true therefore also sees the failure text.
    if (info.TaskIndex < 0) ended.store(true);
  });
  // A negative index means AddTask refused the source. Input and Output are passed by pointer into
  // `job`, which stays alive because Convert waits for the end before returning.
  const int task = transcoder.AddTask(platform::Widen(job.SourceFileName), &job.Input);
  if (task < 0) return "AddTask: " + transcoder.LastErrMsg();
  // The output name is widened the same way as the source name.
  if (!transcoder.SetOutputFile(task, platform::Widen(job.OutputFileName), &job.Output))
    return "SetOutputFile: " + transcoder.LastErrMsg();
  // Started only after the task and its output file are both set.
  transcoder.StartTask(1);
  platform::WaitServingMainThread([&] { return ended.load(); }, 2);
  // The callback captures `ended` and `failure` by reference, so it is removed before those locals
  // go out of scope.
  transcoder.SetOnTerminate(nullptr);
  // Empty when the task finished without an exception.
  return failure;
}

// Parameterized by catalogue type code; one test instance runs per type.
class OutputHashes : public ::testing::TestWithParam<int> {};

TEST_P(OutputHashes, SameBytesAsRecorded) {
  const int code = GetParam();
  // Computed even when recording, because recording prints it.
  const std::string fingerprint = LibraryFingerprint();
  const bool recording = Recording();
  // Outside recording, values made on other libraries cannot match, so the test skips rather than
  // fails. Recording works on any libraries.
  if (!recording && fingerprint != kRecordedWith)
    GTEST_SKIP() << "cannot compare on these libraries: " << fingerprint << " (recorded with "
                 << kRecordedWith << ")";
  // Printed only by the first catalogue type's test. A gtest filter that leaves that type out
  // records lines without the fingerprint.
  if (recording && code == profiles::OutputTypes().front().Code)
    std::printf("constexpr const char* kRecordedWith = \"%s\";\n", fingerprint.c_str());

  // Kept across both clips and never cleared. The last missing encoder found is the one named in
  // the skip at the end.
  std::string missing;
  for (const TClip& clip : Clips()) {
    // Adds the clip name to every failure message inside this iteration.
    SCOPED_TRACE(clip.Name);
    const std::string input = testsupport::CachedMedia(clip.File, clip.Spec);
    // An empty path means the clip could not be made. The ASSERT ends the whole test, including
    // the remaining clip.
    ASSERT_FALSE(input.empty());
    // The folder BuildTypedJob places the output file in.
    const std::string folder = testsupport::MakeTempSubdir("hashes");
    // Parsed exactly as the converter would parse "-t CODE --options ... input", with kBitExact as
    // the options text. Only the parsed options are kept.
    cli::TCliOptions options =
        cli::ParseCommandLine({"-t", std::to_string(code), "--options", kBitExact, input}).Options;
    // Fresh for each clip, so nothing from the previous clip's job is carried into this one.
    cli::TNameClaims claims;
    cli::TJobPlan job;
    // Fills `job` with the source and output names and the Input and Output settings that Convert
    // and the encoder check use.
    const cli::TBuildResult built = cli::BuildTypedJob(options, input, folder, -1, claims, job);
    ASSERT_EQ(built.Status, cli::bsOk) << built.Message;

    // The lookup key, e.g. "cif 500" for type 500 on the CIF clip, matching the keys of kRecorded.
    const std::string key = std::string(clip.Name) + " " + std::to_string(code);
    std::string hash;
    // Checks both the video and the audio encoder of the built job. An empty codec name is not
    // checked.
    for (const std::string& encoder : {job.Output.VideoCodec, job.Output.AudioCodec})
      if (!encoder.empty() && !testsupport::EncoderAvailable(encoder)) missing = encoder;
    // With an encoder absent, nothing is converted. The literal text "encoder missing" stands in
    // for the hash, as stored for type 209.
    if (!missing.empty()) {
      hash = "encoder missing";
    } else {
      const std::string failure = Convert(job);
      // A conversion failure ends the test for this type, with the key in the message.
      ASSERT_EQ(failure, "") << key;
      const std::string bytes = clitest::FileContents(job.OutputFileName);
      // An empty or unreadable output file fails as well, since FileContents returns "" in both
      // cases.
      ASSERT_FALSE(bytes.empty()) << key;
      // Lowercase hex SHA-256 of the whole file, 64 characters, in the same form as the values in
      // kRecorded.
      hash = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                      QCryptographicHash::Sha256)
                 .toHex()
                 .toStdString();
    }
    // Recording prints a line in kRecorded's own format, e.g. `    {"cif 500", "<hash>"},`, and
    // skips the comparison.
    if (recording) {
      std::printf("    {\"%s\", \"%s\"},\n", key.c_str(), hash.c_str());
      continue;
    }
    const auto stored = kRecorded.find(key);
    // A type code added to the catalogue without recorded values fails here instead of passing
    // unnoticed.
    if (stored == kRecorded.end()) {
      ADD_FAILURE() << key << ": no value recorded";
      continue;
    }
    // Any byte difference in the output changes the hash, so any change to the file fails, with
    // the key naming the type and clip.
    EXPECT_EQ(hash, stored->second) << key << ": the file's bytes changed";
  }
  // Placed after the loop so both clips are handled, and printed when recording, before the test
  // is marked skipped.
  if (!missing.empty()) GTEST_SKIP() << "type " << code << ": encoder missing (" << missing << ")";
}

// The codes of all catalogue types, in catalogue order.
std::vector<int> EveryTypeCode() {
  std::vector<int> codes;
  for (const profiles::TOutputType& type : profiles::OutputTypes()) codes.push_back(type.Code);
  return codes;
}

// The instance name "EveryType" gives tests such as
// EveryType/OutputHashes.SameBytesAsRecorded/500, which the filter in the header comment selects.
INSTANTIATE_TEST_SUITE_P(EveryType, OutputHashes, ::testing::ValuesIn(EveryTypeCode()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The code itself is the test's name suffix, so catalogue codes must be
                           // unique for gtest to accept the names.
                           return std::to_string(info.param);
                         });

}  // namespace
