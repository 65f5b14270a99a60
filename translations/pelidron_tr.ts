<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR" sourcelanguage="en">
<context>
    <name>AccessibleWindow</name>
    <message>
        <source>Channel %1</source>
        <translation>Kanal %1</translation>
    </message>
    <message>
        <source>%1 trace</source>
        <translation>%1 izi</translation>
    </message>
    <message>
        <source>The last 500 samples drawn left to right, level 0 at the bottom and 255 at the top</source>
        <translation>Soldan sağa çizilen son 500 örnek; 0 seviyesi altta, 255 üstte</translation>
    </message>
    <message>
        <source>Channel %1: its level bar and its trace</source>
        <translation>Kanal %1: seviye çubuğu ve izi</translation>
    </message>
    <message>
        <source>%1 level</source>
        <translation>%1 seviyesi</translation>
    </message>
    <message>
        <source>The last reading, 0 to 255</source>
        <translation>Son okuma, 0 ile 255 arası</translation>
    </message>
    <message>
        <source>Sampling interval in milliseconds</source>
        <translation>Milisaniye cinsinden örnekleme aralığı</translation>
    </message>
    <message>
        <source>The time between two samples, 1 to 1000 ms: arrows by 1 ms, Page Up and Page Down by 5, Home and End to 1 and 1000</source>
        <translation>İki örnek arasındaki süre, 1 ile 1000 ms arası: oklar 1 ms, Page Up ve Page Down 5 ms değiştirir, Home ve End 1 ile 1000 yapar</translation>
    </message>
    <message>
        <source>Sampling interval (ms)</source>
        <translation>Örnekleme aralığı (ms)</translation>
    </message>
    <message>
        <source>ÖLÇÜM ÖRNEKLEME ZAMANI: the slider&apos;s interval in milliseconds</source>
        <translation>ÖLÇÜM ÖRNEKLEME ZAMANI: kaydırıcının aralığı, milisaniye</translation>
    </message>
    <message>
        <source>Total time (ms)</source>
        <translation>Toplam süre (ms)</translation>
    </message>
    <message>
        <source>TOPLAM ZAMAN: how long a sweep across the band takes, in milliseconds: 500 samples at the slider&apos;s interval</source>
        <translation>TOPLAM ZAMAN: bant boyunca bir taramanın süresi, milisaniye: kaydırıcının aralığında 500 örnek</translation>
    </message>
</context>
<context>
    <name>calibration</name>
    <message>
        <source>%1 is a space</source>
        <translation>%1 bir boşluk</translation>
    </message>
    <message>
        <source>%1 ends a line</source>
        <translation>%1 satır sonu</translation>
    </message>
    <message>
        <source>%1 is a control character</source>
        <translation>%1 bir denetim karakteri</translation>
    </message>
    <message>
        <source>%1 is an invisible format character</source>
        <translation>%1 görünmez bir biçim karakteri</translation>
    </message>
    <message>
        <source>%1 is a private-use character</source>
        <translation>%1 özel kullanım alanında bir karakter</translation>
    </message>
    <message>
        <source>%1 is not an assigned character</source>
        <translation>%1 atanmamış bir karakter</translation>
    </message>
    <message>
        <source>%1 is a combining mark, which cannot come first</source>
        <translation>%1 birleşen bir işaret; başta duramaz</translation>
    </message>
    <message>
        <source>an offset of %1 is too small: 0 or from 1e-30 to 1e30 in size, which the sigrok export&apos;s float32 values can carry</source>
        <translation>%1 ofseti çok küçük: 0 ya da büyüklüğü 1e-30 ile 1e30 arasında olmalı; sigrok dışa aktarımının float32 değerleri ancak bunu taşır</translation>
    </message>
    <message>
        <source>a gain of %1 is too small: from 1e-30 to 1e30 in size, which the sigrok export&apos;s float32 values can carry</source>
        <translation>%1 kazancı çok küçük: büyüklüğü 1e-30 ile 1e30 arasında olmalı; sigrok dışa aktarımının float32 değerleri ancak bunu taşır</translation>
    </message>
    <message>
        <source>offset</source>
        <translation>ofset</translation>
    </message>
    <message>
        <source>gain</source>
        <translation>kazanç</translation>
    </message>
    <message>
        <source>the %1 is out of range: from 1e-30 to 1e30 in size, which the sigrok export&apos;s float32 values can carry</source>
        <translation>%1 aralığın dışında: büyüklüğü 1e-30 ile 1e30 arasında olmalı; sigrok dışa aktarımının float32 değerleri ancak bunu taşır</translation>
    </message>
    <message>
        <source>the %1 is not a number with a decimal point (such as 0.5, -2 or 1e-3)</source>
        <translation>%1 ondalık ayırıcılı bir sayı değil (0,5, -2 ya da 1e-3 gibi)</translation>
    </message>
    <message>
        <source>a unit is needed (for example V, mV, °C or bar)</source>
        <translation>bir birim gerekli (örneğin V, mV, °C ya da bar)</translation>
    </message>
    <message>
        <source>the unit is not valid text</source>
        <translation>birim geçerli bir metin değil</translation>
    </message>
    <message>
        <source>a unit has at most %1 characters</source>
        <translation>bir birim en çok %1 karakter olabilir</translation>
    </message>
    <message>
        <source>a unit has no U+FFFD, which stands for text that was not UTF-8 (a file saved as Latin-1?)</source>
        <translation>birimde U+FFFD olamaz; bu karakter UTF-8 olmayan bir metnin yerini tutar (dosya Latin-1 olarak mı kaydedildi?)</translation>
    </message>
    <message>
        <source>a unit has no spaces, control or invisible characters (%1)</source>
        <translation>birimde boşluk, denetim karakteri ya da görünmez karakter olamaz (%1)</translation>
    </message>
    <message>
        <source>the gain and the offset must be numbers</source>
        <translation>kazanç ve ofset sayı olmalı</translation>
    </message>
    <message>
        <source>a gain of 0 gives every level the same value</source>
        <translation>0 kazanç her seviyeye aynı değeri verir</translation>
    </message>
    <message>
        <source>values beyond ±1e30 cannot be stored (gain × 255 + offset reaches %1), nor carried by the sigrok export&apos;s float32 values</source>
        <translation>±1e30&apos;un ötesindeki değerler saklanamaz (kazanç × 255 + ofset %1 oluyor), sigrok dışa aktarımının float32 değerleri de bunları taşıyamaz</translation>
    </message>
    <message>
        <source>the two levels are the same</source>
        <translation>iki seviye aynı</translation>
    </message>
    <message>
        <source>the two values are the same: a gain of 0</source>
        <translation>iki değer aynı: bu 0 kazanç demek</translation>
    </message>
    <message>
        <source>these points give no finite gain</source>
        <translation>bu noktalardan sonlu bir kazanç çıkmıyor</translation>
    </message>
</context>
<context>
    <name>fleet</name>
    <message>
        <source>expected mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX, not &apos;%1&apos;</source>
        <translation>mqtt://SUNUCU[:BAĞLANTI_NOKTASI]/ÖNEK ya da mqtts://SUNUCU[:BAĞLANTI_NOKTASI]/ÖNEK bekleniyordu, &apos;%1&apos; değil</translation>
    </message>
    <message>
        <source>expected mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX, not &apos;%1&apos; (%2)</source>
        <translation>mqtt://SUNUCU[:BAĞLANTI_NOKTASI]/ÖNEK ya da mqtts://SUNUCU[:BAĞLANTI_NOKTASI]/ÖNEK bekleniyordu, &apos;%1&apos; değil (%2)</translation>
    </message>
    <message>
        <source>no prefix</source>
        <translation>önek yok</translation>
    </message>
    <message>
        <source>a user name in the URL would show in ps: put it in the file --mqtt-credentials names</source>
        <translation>URL&apos;deki bir kullanıcı adı ps&apos;te görünür: onu --mqtt-credentials ile verilen dosyaya yazın</translation>
    </message>
    <message>
        <source>no host</source>
        <translation>sunucu yok</translation>
    </message>
    <message>
        <source>the port in &apos;%1&apos; is not 1 to 65535</source>
        <translation>&apos;%1&apos; içindeki bağlantı noktası 1 ile 65535 arasında değil</translation>
    </message>
    <message>
        <source>the prefix &apos;%1&apos; is not topic levels (no &apos;+&apos;, &apos;#&apos; or empty level)</source>
        <translation>&apos;%1&apos; öneki konu düzeylerinden oluşmuyor (&apos;+&apos;, &apos;#&apos; ya da boş düzey olamaz)</translation>
    </message>
    <message>
        <source>the prefix holds a control character</source>
        <translation>önekte bir denetim karakteri var</translation>
    </message>
    <message>
        <source>mqtt:// to %1 would send the reports and any password unencrypted: use mqtts://, or --plain-mqtt to mean it</source>
        <translation>%1 sunucusuna mqtt:// raporları ve varsa parolayı şifresiz gönderir: mqtts:// kullanın ya da bunu bilerek istiyorsanız --plain-mqtt verin</translation>
    </message>
    <message>
        <source>libmosquitto could not make a client</source>
        <translation>libmosquitto bir istemci oluşturamadı</translation>
    </message>
    <message>
        <source>the will: %1</source>
        <translation>vasiyet iletisi: %1</translation>
    </message>
    <message>
        <source>the user name: %1</source>
        <translation>kullanıcı adı: %1</translation>
    </message>
    <message>
        <source>no thread for it: %1</source>
        <translation>bunun için iş parçacığı başlatılamadı: %1</translation>
    </message>
    <message>
        <source>the broker refused the connection: %1</source>
        <translation>aracı bağlantıyı reddetti: %1</translation>
    </message>
    <message>
        <source>publishing to the broker again</source>
        <translation>aracıya yeniden yayımlanıyor</translation>
    </message>
    <message>
        <source>the connection to the broker was lost</source>
        <translation>aracıyla bağlantı koptu</translation>
    </message>
    <message>
        <source>cannot publish to %1:%2: %3; the reports wait (at most %4) and trying again</source>
        <translation>%1:%2 adresine yayımlanamıyor: %3; raporlar bekletiliyor (en çok %4) ve yeniden deneniyor</translation>
    </message>
    <message>
        <source>%1 reports were not published: the broker did not take them in time (the files have them)</source>
        <translation>%1 rapor yayımlanamadı: aracı onları zamanında almadı (dosyalarda duruyorlar)</translation>
    </message>
    <message>
        <source>no user name on their first line</source>
        <translation>ilk satırında kullanıcı adı yok</translation>
    </message>
    <message>
        <source>cannot read the credentials %1: %2</source>
        <translation>%1 kimlik bilgileri dosyası okunamıyor: %2</translation>
    </message>
    <message>
        <source>the credentials %1 are over 4096 bytes: not a credentials file</source>
        <translation>%1 kimlik bilgileri dosyası 4096 bayttan büyük: bu bir kimlik bilgileri dosyası değil</translation>
    </message>
    <message>
        <source>the credentials %1 have %2</source>
        <translation>%1 kimlik bilgileri dosyasının %2</translation>
    </message>
</context>
<context>
    <name>hid</name>
    <message>
        <source>cannot open %1 (HID device %2): %3. The udev rule that gives the user at the seat access is not installed: sudo install -m 644 %4 /etc/udev/rules.d/ &amp;&amp; %5, then re-plug the board.</source>
        <translation>%1 açılamıyor (HID aygıtı %2): %3. Koltuktaki kullanıcıya erişim veren udev kuralı kurulu değil: sudo install -m 644 %4 /etc/udev/rules.d/ &amp;&amp; %5, sonra kartı çıkarıp yeniden takın.</translation>
    </message>
    <message>
        <source>cannot open %1 (HID device %2): %3. The udev rule %4 gives the user at the seat access: %5, then re-plug the board.</source>
        <translation>%1 açılamıyor (HID aygıtı %2): %3. Koltuktaki kullanıcıya erişimi %4 udev kuralı verir: %5, sonra kartı çıkarıp yeniden takın.</translation>
    </message>
    <message>
        <source>pelidron: cannot watch HID devices: no thread: %1</source>
        <translation>pelidron: HID aygıtları izlenemiyor: iş parçacığı başlatılamadı: %1</translation>
    </message>
    <message>
        <source>pelidron: waiting for HID device events failed: %1; trying again after pauses of up to 1 s</source>
        <translation>pelidron: HID aygıt olayları beklenirken hata oluştu: %1; en çok 1 sn&apos;lik aralarla yeniden deneniyor</translation>
    </message>
    <message>
        <source>pelidron: cannot open %1: %2</source>
        <translation>pelidron: %1 açılamıyor: %2</translation>
    </message>
    <message>
        <source>pelidron: cannot read %1: no wake-up descriptor: %2</source>
        <translation>pelidron: %1 okunamıyor: uyandırma tanımlayıcısı yok: %2</translation>
    </message>
    <message>
        <source>pelidron: cannot read %1: no thread: %2</source>
        <translation>pelidron: %1 okunamıyor: iş parçacığı başlatılamadı: %2</translation>
    </message>
</context>
<context>
    <name>language</name>
    <message>
        <source>--lang needs a language: tr (Turkish) or en (English)</source>
        <translation>--lang bir dil ister: tr (Türkçe) ya da en (İngilizce)</translation>
    </message>
    <message>
        <source>--lang: &apos;%1&apos; is not a language of the program: tr (Turkish) or en (English)</source>
        <translation>--lang: &apos;%1&apos; programın dillerinden biri değil: tr (Türkçe) ya da en (İngilizce)</translation>
    </message>
    <message>
        <source>%1 could not be written</source>
        <translation>%1 yazılamadı</translation>
    </message>
</context>
<context>
    <name>lookback::HeldView</name>
    <message>
        <source>, no history kept</source>
        <translation>, geçmiş tutulmuyor</translation>
    </message>
    <message>
        <source>%1, %2 across</source>
        <translation>%1, %2 genişlik</translation>
    </message>
    <message>
        <source>Δt %1 from %2</source>
        <translation>Δt %1, %2 noktasından</translation>
    </message>
    <message>
        <source>cannot save the view to %1: %2</source>
        <translation>görünüm %1 dosyasına kaydedilemiyor: %2</translation>
    </message>
</context>
<context>
    <name>measure</name>
    <message>
        <source>N must be a power of two from 64 to 65536, not %1</source>
        <translation>N, 64 ile 65536 arasında ikinin bir kuvveti olmalı, %1 değil</translation>
    </message>
    <message>
        <source>the span holds %1 reports, fewer than the %2 points of N</source>
        <translation>aralıkta %1 rapor var; bu, N&apos;nin %2 noktasından az</translation>
    </message>
    <message>
        <source>%1 notes a calibration for channel %2 that cannot be used (%3): measured as 5 V / 255 per count</source>
        <translation>%1, %2 kanalı için kullanılamayan bir kalibrasyon bildiriyor (%3): sayım başına 5 V / 255 alınarak ölçüldü</translation>
    </message>
    <message>
        <source>cannot measure %1: reading it failed: %2</source>
        <translation>%1 ölçülemiyor: okunurken hata oluştu: %2</translation>
    </message>
    <message>
        <source>passed over 1 bad line of %2</source>
        <translation>%2 içindeki 1 bozuk satır atlandı</translation>
    </message>
    <message>
        <source>passed over %1 bad lines of %2</source>
        <translation>%2 içindeki %1 bozuk satır atlandı</translation>
    </message>
    <message>
        <source>%1 has no rows in the stretch asked for</source>
        <translation>%1 içinde istenen aralıkta satır yok</translation>
    </message>
    <message>
        <source>%1 has no rows</source>
        <translation>%1 içinde satır yok</translation>
    </message>
    <message>
        <source>cannot measure %1: %2</source>
        <translation>%1 ölçülemiyor: %2</translation>
    </message>
    <message>
        <source>cannot write the measurement to standard output: %1</source>
        <translation>ölçüm standart çıktıya yazılamıyor: %1</translation>
    </message>
    <message>
        <source>the write failed</source>
        <translation>yazma başarısız oldu</translation>
    </message>
    <message>
        <source>the spectrum is of the stretch&apos;s last %1 reports (%2 before them left out)</source>
        <translation>spektrum, parçanın son %1 raporundan alındı (öncesindeki %2 rapor dışarıda kaldı)</translation>
    </message>
</context>
<context>
    <name>pelidron</name>
    <message>
        <source>no font is installed at all</source>
        <translation>hiç yazı tipi kurulu değil</translation>
    </message>
    <message>
        <source>using %1 instead</source>
        <translation>yerine %1 kullanılıyor</translation>
    </message>
    <message>
        <source>the font &quot;%1&quot; is missing (Debian package %2); %3</source>
        <translation>&quot;%1&quot; yazı tipi eksik (Debian paketi %2); %3</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>standart çıktı</translation>
    </message>
    <message>
        <source>cannot block SIGTERM, SIGINT and SIGHUP: %1</source>
        <translation>SIGTERM, SIGINT ve SIGHUP engellenemiyor: %1</translation>
    </message>
    <message>
        <source>cannot start a thread (%1)</source>
        <translation>iş parçacığı başlatılamıyor (%1)</translation>
    </message>
    <message>
        <source>cannot record to %1: %2</source>
        <translation>%1 dosyasına kayıt yapılamıyor: %2</translation>
    </message>
    <message>
        <source>cannot record to %1: it is the file --replay plays</source>
        <translation>%1 dosyasına kayıt yapılamıyor: --replay bu dosyayı oynatıyor</translation>
    </message>
    <message>
        <source>cannot replay %1: %2</source>
        <translation>%1 oynatılamıyor: %2</translation>
    </message>
    <message>
        <source>Qt&apos;s painting threads did not start within 2 s</source>
        <translation>Qt&apos;nin çizim iş parçacıkları 2 s içinde başlamadı</translation>
    </message>
    <message>
        <source>QT_QPA_PLATFORM asks for Wayland, and Qt&apos;s Wayland plugin is missing: install the Debian package qt6-wayland</source>
        <translation>QT_QPA_PLATFORM Wayland istiyor ama Qt&apos;nin Wayland eklentisi yok: qt6-wayland Debian paketini kurun</translation>
    </message>
    <message>
        <source>this Wayland session has no X11 display (DISPLAY is not set), and Qt&apos;s Wayland plugin is missing: install the Debian package qt6-wayland</source>
        <translation>bu Wayland oturumunda X11 ekranı yok (DISPLAY tanımlı değil) ve Qt&apos;nin Wayland eklentisi eksik: qt6-wayland Debian paketini kurun</translation>
    </message>
</context>
<context>
    <name>pelidron command line</name>
    <message>
        <source>Live strip chart of the MIRVOK 18F2550 PELIDRON eight-channel board.</source>
        <translation>MIRVOK 18F2550 PELIDRON sekiz kanallı kartının canlı şerit grafiği.</translation>
    </message>
    <message>
        <source>Show this help and the window&apos;s shortcuts.</source>
        <translation>Bu yardımı ve pencerenin kısayollarını gösterir.</translation>
    </message>
    <message>
        <source>Show the program&apos;s version.</source>
        <translation>Programın sürümünü gösterir.</translation>
    </message>
    <message>
        <source>Record every input report to FILE (CSV) until the window is closed; - is standard output.</source>
        <translation>Pencere kapanana dek her girdi raporunu DOSYA&apos;ya (CSV) kaydeder; - standart çıktıdır.</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>DOSYA</translation>
    </message>
    <message>
        <source>Let --record replace an existing FILE, or --export-sr its session files.</source>
        <translation>--record var olan DOSYA&apos;nın, --export-sr de oturum dosyalarının üzerine yazabilsin.</translation>
    </message>
    <message>
        <source>Keep the last MINUTES minutes of reports (at 1000 a second, about 1 MiB a minute) to look back at while held; 0 keeps none. Default 10.</source>
        <translation>Tutulmuşken geriye bakmak için son DAKİKA dakikanın raporlarını saklar (saniyede 1000 raporla dakikada yaklaşık 1 MiB); 0 hiçbirini saklamaz. Varsayılan 10.</translation>
    </message>
    <message>
        <source>MINUTES</source>
        <translation>DAKİKA</translation>
    </message>
    <message>
        <source>Play the recording FILE in the window at its own pace, in place of the boards.</source>
        <translation>Kartların yerine DOSYA kaydını pencerede kendi hızında oynatır.</translation>
    </message>
    <message>
        <source>Start --replay again from the top at its end.</source>
        <translation>--replay sona gelince baştan yeniden başlar.</translation>
    </message>
    <message>
        <source>Play --replay at speed X: 1/4, 1/2, 1, 2, 4, 8 or 16. Default 1.</source>
        <translation>--replay&apos;i X hızında oynatır: 1/4, 1/2, 1, 2, 4, 8 ya da 16. Varsayılan 1.</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Write the recording IN (CSV) as sigrok session files for PulseView, without a window: --export-sr IN OUT.sr gives OUT.sr, OUT-2.sr, ... one per stretch between re-plugs and gaps.</source>
        <translation>GİRDİ kaydını (CSV) pencere açmadan PulseView için sigrok oturum dosyalarına yazar: --export-sr GİRDİ ÇIKTI.sr; yeniden takmalar ve boşluklar arasındaki her parça için bir dosya: ÇIKTI.sr, ÇIKTI-2.sr, ...</translation>
    </message>
    <message>
        <source>IN</source>
        <translation>GİRDİ</translation>
    </message>
    <message>
        <source>With --export-sr: the sample rate in whole hertz (default: the recording&apos;s median report rate).</source>
        <translation>--export-sr ile: tam sayı hertz olarak örnekleme hızı (varsayılan: kaydın ortanca rapor hızı).</translation>
    </message>
    <message>
        <source>HZ</source>
        <translation>HZ</translation>
    </message>
    <message>
        <source>With --export-sr: write past 2^32 samples (128 GiB before compression), which it otherwise refuses.</source>
        <translation>--export-sr ile: 2^32 örneğin (sıkıştırmadan önce 128 GiB) ötesini de yazar; bu seçenek olmadan reddeder.</translation>
    </message>
    <message>
        <source>List each crossing of --trigger in the recording FILE, without a window: one line each, its time in the file (s) and its edge.</source>
        <translation>DOSYA kaydındaki her --trigger geçişini pencere açmadan listeler: her biri bir satır, dosyadaki zamanı (s) ve kenarı.</translation>
    </message>
    <message>
        <source>SPEC</source>
        <translation>TANIM</translation>
    </message>
    <message>
        <source>Print each channel&apos;s statistics over the recording FILE (CSV: last, minimum, maximum, mean, RMS, AC RMS, peak-to-peak, frequency, duty cycle), without a window.</source>
        <translation>DOSYA kaydı boyunca her kanalın istatistiklerini pencere açmadan yazar (CSV: son, en küçük, en büyük, ortalama, RMS, AC RMS, tepeden tepeye, frekans, doluluk oranı).</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>Show the board a logger publishes to an MQTT broker, in place of the boards: mqtt://HOST[:PORT]/PREFIX/MACHINE/BOARD, or only the PREFIX when one board is online there (mqtts:// for TLS).</source>
        <translation>Kartların yerine bir kaydedicinin MQTT aracısına yayımladığı kartı gösterir: mqtt://SUNUCU[:BAĞLANTI_NOKTASI]/ÖNEK/MAKİNE/KART ya da orada tek kart çevrimiçiyse yalnızca ÖNEK (TLS için mqtts://).</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>With mqtts://: the CA certificates FILE (default: the system&apos;s).</source>
        <translation>mqtts:// ile: CA sertifikaları DOSYA&apos;sı (varsayılan: sistemin).</translation>
    </message>
    <message>
        <source>With mqtts://: this client&apos;s certificate FILE (with --mqtt-key).</source>
        <translation>mqtts:// ile: bu istemcinin sertifika DOSYA&apos;sı (--mqtt-key ile).</translation>
    </message>
    <message>
        <source>With mqtts://: the client&apos;s key FILE.</source>
        <translation>mqtts:// ile: istemcinin anahtar DOSYA&apos;sı.</translation>
    </message>
    <message>
        <source>The broker&apos;s user name and password, from FILE (never the command line).</source>
        <translation>Aracının kullanıcı adı ve parolası, DOSYA&apos;dan (asla komut satırından değil).</translation>
    </message>
    <message>
        <source>Let mqtt:// (unencrypted) reach a broker on another machine.</source>
        <translation>mqtt:// (şifresiz) başka bir makinedeki aracıya da bağlanabilsin.</translation>
    </message>
    <message>
        <source>The language of the window and its messages: tr (Turkish) or en (English); by default the setting, else the locale&apos;s.</source>
        <translation>Pencerenin ve iletilerin dili: tr (Türkçe) ya da en (İngilizce); varsayılan olarak ayar, yoksa yerel ayarın dili.</translation>
    </message>
    <message>
        <source>LANGUAGE</source>
        <translation>DİL</translation>
    </message>
    <message>
        <source>With --measure: also each channel&apos;s five highest peaks of its N-point spectrum (N a power of two from 64 to 65536; Hann, in dBV).</source>
        <translation>--measure ile: her kanalın N noktalı spektrumundaki en yüksek beş tepe de (N, 64 ile 65536 arasında ikinin bir kuvveti; Hann, dBV olarak).</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>%1 (see pelidron --help)</source>
        <translation>%1 (bkz. pelidron --help)</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; the program takes only options</source>
        <translation>beklenmeyen argüman &apos;%1&apos;; program yalnızca seçenek alır</translation>
    </message>
    <message>
        <source>--%1 is given more than once</source>
        <translation>--%1 birden çok kez verilmiş</translation>
    </message>
    <message>
        <source>--measure opens no window and writes no file: it goes with --from, --to and --spectrum only</source>
        <translation>--measure pencere açmaz, dosya yazmaz: yalnızca --from, --to ve --spectrum ile kullanılır</translation>
    </message>
    <message>
        <source>--measure needs a recording: --measure FILE.csv</source>
        <translation>--measure bir kayıt ister: --measure DOSYA.csv</translation>
    </message>
    <message>
        <source>--%1 takes a time in seconds from -1e9 to 1e9, not &apos;%2&apos;</source>
        <translation>--%1 -1e9 ile 1e9 arasında saniye cinsinden bir zaman alır, &apos;%2&apos; değil</translation>
    </message>
    <message>
        <source>--from %1 is later than --to %2</source>
        <translation>--from %1, --to %2 değerinden sonra</translation>
    </message>
    <message>
        <source>--spectrum N: N must be a power of two from 64 to 65536, not &apos;%1&apos;</source>
        <translation>--spectrum N: N, 64 ile 65536 arasında ikinin bir kuvveti olmalı, &apos;%1&apos; değil</translation>
    </message>
    <message>
        <source>%1 goes with --export-sr IN OUT.sr</source>
        <translation>%1 ancak --export-sr GİRDİ ÇIKTI.sr ile kullanılır</translation>
    </message>
    <message>
        <source>--export-sr opens no window: it goes without --record, --replay, --loop, --speed and --history</source>
        <translation>--export-sr pencere açmaz: --record, --replay, --loop, --speed ve --history olmadan kullanılır</translation>
    </message>
    <message>
        <source>--export-sr needs the recording and the session file: --export-sr IN.csv OUT.sr</source>
        <translation>--export-sr kaydı ve oturum dosyasını ister: --export-sr GİRDİ.csv ÇIKTI.sr</translation>
    </message>
    <message>
        <source>--rate takes a whole number of hertz from 1 to %1, not &apos;%2&apos;</source>
        <translation>--rate 1 ile %1 arasında tam sayı hertz alır, &apos;%2&apos; değil</translation>
    </message>
    <message>
        <source>--events FILE goes with --trigger CHANNEL,EDGE,LEVEL[,HYSTERESIS], e.g. A,rising,2.5</source>
        <translation>--events DOSYA, --trigger KANAL,KENAR,SEVİYE[,HİSTEREZİS] ile kullanılır; örneğin A,rising,2.5</translation>
    </message>
    <message>
        <source>--events needs a file name</source>
        <translation>--events bir dosya adı ister</translation>
    </message>
    <message>
        <source>--overwrite goes with --record FILE or --export-sr</source>
        <translation>--overwrite ancak --record DOSYA ya da --export-sr ile kullanılır</translation>
    </message>
    <message>
        <source>--history takes one whole number of minutes from 0 to %1, not &apos;%2&apos;</source>
        <translation>--history 0 ile %1 arasında tek bir tam sayı dakika alır, &apos;%2&apos; değil</translation>
    </message>
    <message>
        <source>--%1 goes with --replay FILE</source>
        <translation>--%1 ancak --replay DOSYA ile kullanılır</translation>
    </message>
    <message>
        <source>--speed takes one of 1/4, 1/2, 1, 2, 4, 8, 16, not &apos;%1&apos;</source>
        <translation>--speed şunlardan birini alır: 1/4, 1/2, 1, 2, 4, 8, 16; &apos;%1&apos; değil</translation>
    </message>
    <message>
        <source>--watch and --replay each take the window&apos;s board: give one</source>
        <translation>--watch ve --replay pencerenin kartını ayrı ayrı alır: birini verin</translation>
    </message>
    <message>
        <source>--watch needs a URL: mqtt://HOST[:PORT]/PREFIX[/MACHINE/BOARD]</source>
        <translation>--watch bir URL ister: mqtt://SUNUCU[:BAĞLANTI_NOKTASI]/ÖNEK[/MAKİNE/KART]</translation>
    </message>
    <message>
        <source>--mqtt-cert and --mqtt-key go together</source>
        <translation>--mqtt-cert ile --mqtt-key birlikte verilir</translation>
    </message>
    <message>
        <source>--replay needs a file name</source>
        <translation>--replay bir dosya adı ister</translation>
    </message>
    <message>
        <source>--record needs a file name</source>
        <translation>--record bir dosya adı ister</translation>
    </message>
    <message>
        <source>
In the window (also on its right-button menu):
  Ctrl+R          start recording to a file, or stop it
  Space           hold the traces and level bars, or let them run on
  Ctrl+S          save a picture of the window (PNG)
  Ctrl+T          the trigger&apos;s panel (Trigger…): source, edge, level, mode
  Copy picture    (menu only) put that picture on the clipboard
  Channels…       (menu only) each channel&apos;s gain, offset and unit
  Export recording…
                  (menu only) a recording to sigrok session files (PulseView)
  Ctrl+M          Measurements…: each channel&apos;s figures and spectrum over a
                  span (the last seconds, the two lines, the held view, all)
  Watch a board…  (menu only) a board a logger publishes to an MQTT broker
  Menu, Shift+F10 the menu itself; an entry&apos;s underlined letter chooses it

While held, over the plot bands:
  wheel, drag     scroll back and forth through the history
  Ctrl+wheel      zoom the time axis about the mouse
  mouse           a line and the read-out of each channel there
  click           fix a first line; the read-out adds the differences
  Shift+click     fix a second line; the two mark a stretch to measure
  Escape          clear the lines
  Ctrl+0          back to the frozen sweep
  Ctrl+Left, Ctrl+Right, Ctrl+PgUp, Ctrl+PgDn
                  back, on: a tenth of the band, a whole band
  Ctrl++  Ctrl+-  zoom in, out about the line (Ctrl+= zooms in too)
  Alt+Left, Alt+Right, Alt+PgUp, Alt+PgDn
                  move the line a column, a tenth of the band
  Return          fix a first line there; Shift+Return a second
  Ctrl+Shift+S    save the reports on view as CSV
  N  P            the next, the previous event: a crossing the trigger&apos;s
                  settings describe (during a replay, not held: seek to it)

Replay (Ctrl+O opens a recording; these keys while one plays):
  Space           pause, or go on from the same report
  ]  [            faster, slower (x1/4 to x16)
  .  ,            one report on, one report back (while paused)
  L  J            10 s on, 10 s back
  0  E            back to the start, to the end
  G               go to a time of the file (Go to…)

A recording is a CSV file: comment lines starting with #, the header
time_s,A,B,C,D,E,F,G,H and one row per input report of the board, in
levels 0-255; its comment lines note each channel&apos;s calibration.
--record - writes it to standard output.
</source>
        <translation>
Pencerede (sağ tıklama menüsünde de):
  Ctrl+R          bir dosyaya kaydı başlatır ya da durdurur
  Boşluk          izleri ve seviye çubuklarını tutar ya da yeniden akıtır
  Ctrl+S          pencerenin resmini kaydeder (PNG)
  Ctrl+T          tetikleme paneli (Tetikleme…): kaynak, kenar, seviye, kip
  Resmi kopyala   (yalnızca menüde) o resmi panoya koyar
  Kanallar…       (yalnızca menüde) her kanalın kazancı, ofseti ve birimi
  Kaydı dışa aktar…
                  (yalnızca menüde) bir kaydı sigrok oturum dosyalarına
                  (PulseView) yazar
  Ctrl+M          Ölçümler…: bir aralıkta her kanalın değerleri ve spektrumu
                  (son saniyeler, iki çizgi arası, tutulan görünüm, tümü)
  Bir kartı izle… (yalnızca menüde) bir kaydedicinin MQTT aracısına
                  yayımladığı kart
  Menü, Shift+F10 menünün kendisi; bir girişin altı çizili harfi onu seçer

Tutulmuşken, grafik bantlarının üzerinde:
  tekerlek, sürükleme
                  geçmişte ileri geri kaydırır
  Ctrl+tekerlek   zaman eksenini farenin çevresinde yakınlaştırır
  fare            bir çizgi ve oradaki her kanalın okuması
  tıklama         ilk çizgiyi sabitler; okuma farkları da gösterir
  Shift+tıklama   ikinci çizgiyi sabitler; ikisi ölçülecek aralığı belirler
  Escape          çizgileri kaldırır
  Ctrl+0          donmuş taramaya geri döner
  Ctrl+Sol, Ctrl+Sağ, Ctrl+PgUp, Ctrl+PgDn
                  geri, ileri: bandın onda biri, bütün bir bant
  Ctrl++  Ctrl+-  çizginin çevresinde yakınlaştırır, uzaklaştırır
                  (Ctrl+= de yakınlaştırır)
  Alt+Sol, Alt+Sağ, Alt+PgUp, Alt+PgDn
                  çizgiyi bir sütun, bandın onda biri kadar kaydırır
  Enter           ilk çizgiyi orada sabitler; Shift+Enter ikincisini
  Ctrl+Shift+S    görünümdeki raporları CSV olarak kaydeder
  N  P            sonraki, önceki olay: tetikleme ayarlarının tanımladığı bir
                  geçiş (yeniden oynatmada, tutulmamışken: oraya atlar)

Yeniden oynatma (Ctrl+O bir kayıt açar; bir kayıt oynarken bu tuşlar):
  Boşluk          duraklatır ya da aynı rapordan sürdürür
  ]  [            daha hızlı, daha yavaş (x1/4 ile x16 arası)
  .  ,            bir rapor ileri, bir rapor geri (duraklatılmışken)
  L  J            10 s ileri, 10 s geri
  0  E            başa, sona
  G               dosyanın bir zamanına gider (Zamana git…)

Bir kayıt bir CSV dosyasıdır: # ile başlayan yorum satırları, time_s,A,B,C,
D,E,F,G,H başlığı ve kartın her girdi raporu için 0-255 seviyelerinde bir
satır; yorum satırları her kanalın kalibrasyonunu not eder.
--record - kaydı standart çıktıya yazar.
</translation>
    </message>
    <message>
        <source>CHANNEL,EDGE,LEVEL[,HYSTERESIS]: the channel A to H, the edge (rising, falling or either, the value&apos;s), the level and the hysteresis (default 2 counts) in the channel&apos;s unit, e.g. A,rising,2.5. With --events by the file&apos;s calibration; else the window&apos;s trigger, on from the start.</source>
        <translation>KANAL,KENAR,SEVİYE[,HİSTEREZİS]: A&apos;dan H&apos;ye kanal, değerin kenarı (rising: yükselen, falling: düşen, either: her ikisi), kanalın biriminde seviye ve histerezis (varsayılan 2 sayım); örneğin A,rising,2.5. --events ile dosyanın kalibrasyonuna göre; yoksa pencerenin tetiklemesi, baştan açık.</translation>
    </message>
    <message>
        <source>With --trigger in the window: auto (the default), normal or single.</source>
        <translation>Pencerede --trigger ile: auto (otomatik, varsayılan), normal ya da single (tek).</translation>
    </message>
    <message>
        <source>MODE</source>
        <translation>KİP</translation>
    </message>
    <message>
        <source>--export-sr opens no window: it goes without --trigger</source>
        <translation>--export-sr pencere açmaz: --trigger olmadan kullanılır</translation>
    </message>
    <message>
        <source>--events opens no window: it goes without --record, --replay, --loop, --speed, --history, --overwrite and --trigger-mode</source>
        <translation>--events pencere açmaz: --record, --replay, --loop, --speed, --history, --overwrite ve --trigger-mode olmadan kullanılır</translation>
    </message>
    <message>
        <source>--trigger-mode goes with --trigger CHANNEL,EDGE,LEVEL[,HYSTERESIS]</source>
        <translation>--trigger-mode ancak --trigger KANAL,KENAR,SEVİYE[,HİSTEREZİS] ile kullanılır</translation>
    </message>
    <message>
        <source>--trigger-mode takes auto, normal or single, not &apos;%1&apos;</source>
        <translation>--trigger-mode auto, normal ya da single alır, &apos;%1&apos; değil</translation>
    </message>
    <message>
        <source>--trigger needs a history to draw from: it goes without --history 0</source>
        <translation>--trigger çizmek için geçmiş ister: --history 0 ile kullanılamaz</translation>
    </message>
    <message>
        <source>Look at the recording FILE whole in the held view (and follow it as it grows).</source>
        <translation>DOSYA kaydının tamamına tutulan görünümde bakar (dosya büyüdükçe onu izler).</translation>
    </message>
    <message>
        <source>--view takes one recording&apos;s file name</source>
        <translation>--view tek bir kaydın dosya adını alır</translation>
    </message>
    <message>
        <source>With --measure or --export-sr: only the rows from S seconds on (the file&apos;s time_s).</source>
        <translation>--measure ya da --export-sr ile: yalnızca S saniyeden sonraki satırlar (dosyanın time_s sütunu).</translation>
    </message>
    <message>
        <source>With --measure or --export-sr: only the rows up to S seconds (the file&apos;s time_s).</source>
        <translation>--measure ya da --export-sr ile: yalnızca S saniyeye kadarki satırlar (dosyanın time_s sütunu).</translation>
    </message>
    <message>
        <source>%1 goes with --measure FILE or --export-sr IN OUT.sr</source>
        <translation>%1 ancak --measure DOSYA ya da --export-sr GİRDİ ÇIKTI.sr ile kullanılır</translation>
    </message>
</context>
<context>
    <name>pelidron-logger</name>
    <message>
        <source>
Records every input report of the board to CSV files, as the window&apos;s recording does,
until SIGTERM or SIGINT. A file being written is NAME.partial; it is renamed to NAME
when finished (rotation, SIGHUP, the end). SIGHUP starts the next file.

PATTERN takes strftime conversions: %Y %m %d %H %M %S %j %F %T %z %Z and others;
folders in it are created. Files start at round times of the local clock: with
--rotate-every 1h at each full hour.
</source>
        <translation>
Kartın her girdi raporunu, pencerenin kaydı gibi, SIGTERM ya da SIGINT gelene dek
CSV dosyalarına kaydeder. Yazılmakta olan dosyanın adı AD.partial&apos;dır; dosya
bitince (döndürmede, SIGHUP&apos;ta, sonda) AD olarak yeniden adlandırılır. SIGHUP
sonraki dosyayı başlatır.

DESEN strftime dönüşümlerini alır: %Y %m %d %H %M %S %j %F %T %z %Z ve
diğerleri; içindeki klasörler oluşturulur. Dosyalar yerel saatin yuvarlak
zamanlarında başlar: --rotate-every 1h ile her tam saatte.
</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a duration: a whole number with s, min, h or d, e.g. 10min or 1h</source>
        <translation>&apos;%1&apos; bir süre değil: s, min, h ya da d ile bir tam sayı, örneğin 10min ya da 1h</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is longer than 366d</source>
        <translation>&apos;%1&apos; 366d&apos;den uzun</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is more than a day but not whole days</source>
        <translation>&apos;%1&apos; bir günden uzun ama tam gün değil</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a size: a whole number of bytes, or with k, M or G, e.g. 100M</source>
        <translation>&apos;%1&apos; bir boyut değil: tam sayı bayt ya da k, M veya G ile, örneğin 100M</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large</source>
        <translation>&apos;%1&apos; çok büyük</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is smaller than 16k</source>
        <translation>&apos;%1&apos; 16k&apos;den küçük</translation>
    </message>
    <message>
        <source>Logs the MIRVOK 18F2550 PELIDRON board to CSV files, without a screen.</source>
        <translation>MIRVOK 18F2550 PELIDRON kartını ekransız olarak CSV dosyalarına kaydeder.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Bu yardımı gösterir.</translation>
    </message>
    <message>
        <source>Show the program&apos;s version.</source>
        <translation>Programın sürümünü gösterir.</translation>
    </message>
    <message>
        <source>Names of the files, a strftime pattern (default %1).</source>
        <translation>Dosyaların adları, bir strftime deseni (varsayılan %1).</translation>
    </message>
    <message>
        <source>PATTERN</source>
        <translation>DESEN</translation>
    </message>
    <message>
        <source>Start a new file every DURATION (30s, 10min, 1h, 1d), at round times.</source>
        <translation>Her SÜRE&apos;de (30s, 10min, 1h, 1d) yuvarlak zamanlarda yeni bir dosya başlatır.</translation>
    </message>
    <message>
        <source>DURATION</source>
        <translation>SÜRE</translation>
    </message>
    <message>
        <source>Start a new file before one grows past SIZE (bytes, or 512k, 100M, 1G).</source>
        <translation>Bir dosya BOYUT&apos;u (bayt ya da 512k, 100M, 1G) aşmadan yeni bir dosya başlatır.</translation>
    </message>
    <message>
        <source>SIZE</source>
        <translation>BOYUT</translation>
    </message>
    <message>
        <source>Keep the N newest files this logger finished; remove older ones.</source>
        <translation>Bu kaydedicinin bitirdiği en yeni N dosyayı tutar; eskileri siler.</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>Take the reports from a recording played at its pace, not the board.</source>
        <translation>Raporları karttan değil, kendi hızında oynatılan bir kayıttan alır.</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>DOSYA</translation>
    </message>
    <message>
        <source>Also publish the reports to an MQTT broker: mqtt://HOST[:PORT]/PREFIX or mqtts://...</source>
        <translation>Raporları bir MQTT aracısına da yayımlar: mqtt://SUNUCU[:BAĞLANTI_NOKTASI]/ÖNEK ya da mqtts://...</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Allow mqtt:// (unencrypted) to a host other than this one.</source>
        <translation>Bu makineden başka bir sunucuya da mqtt:// (şifresiz) bağlantıya izin verir.</translation>
    </message>
    <message>
        <source>The CA certificates for mqtts:// (PEM).</source>
        <translation>mqtts:// için CA sertifikaları (PEM).</translation>
    </message>
    <message>
        <source>A client certificate for mqtts:// (PEM).</source>
        <translation>mqtts:// için bir istemci sertifikası (PEM).</translation>
    </message>
    <message>
        <source>The client certificate&apos;s key (PEM).</source>
        <translation>İstemci sertifikasının anahtarı (PEM).</translation>
    </message>
    <message>
        <source>The broker&apos;s user name (first line) and password (second line); default $CREDENTIALS_DIRECTORY/mqtt where systemd gives it.</source>
        <translation>Aracının kullanıcı adı (ilk satır) ve parolası (ikinci satır); varsayılan, systemd verdiğinde $CREDENTIALS_DIRECTORY/mqtt.</translation>
    </message>
    <message>
        <source>Publish a batch every MS milliseconds (default 100).</source>
        <translation>Her MS milisaniyede bir paket yayımlar (varsayılan 100).</translation>
    </message>
    <message>
        <source>MS</source>
        <translation>MS</translation>
    </message>
    <message>
        <source>Reports kept while the broker cannot be reached (default 600000).</source>
        <translation>Aracıya ulaşılamazken saklanan rapor sayısı (varsayılan 600000).</translation>
    </message>
    <message>
        <source>The language of the messages: tr (Turkish) or en (English); by default the locale&apos;s.</source>
        <translation>İletilerin dili: tr (Türkçe) ya da en (İngilizce); varsayılan olarak yerel ayarın dili.</translation>
    </message>
    <message>
        <source>LANGUAGE</source>
        <translation>DİL</translation>
    </message>
    <message>
        <source>%1 (pelidron-logger --help lists the options)</source>
        <translation>%1 (seçenekler için: pelidron-logger --help)</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; the program takes only options</source>
        <translation>beklenmeyen argüman &apos;%1&apos;; program yalnızca seçenek alır</translation>
    </message>
    <message>
        <source>--%1 is given more than once</source>
        <translation>--%1 birden çok kez verilmiş</translation>
    </message>
    <message>
        <source>--keep: &apos;%1&apos; is not a number of files (1 or more)</source>
        <translation>--keep: &apos;%1&apos; bir dosya sayısı değil (1 ya da daha çok)</translation>
    </message>
    <message>
        <source>--%1 is for --publish, which is not given</source>
        <translation>--%1, --publish içindir ama --publish verilmemiş</translation>
    </message>
    <message>
        <source>--mqtt-ca, --mqtt-cert and --mqtt-key are for mqtts://</source>
        <translation>--mqtt-ca, --mqtt-cert ve --mqtt-key mqtts:// içindir</translation>
    </message>
    <message>
        <source>--mqtt-cert and --mqtt-key go together</source>
        <translation>--mqtt-cert ile --mqtt-key birlikte verilir</translation>
    </message>
    <message>
        <source>--publish-interval: &apos;%1&apos; is not a number of milliseconds from 10 to 60000</source>
        <translation>--publish-interval: &apos;%1&apos;, 10 ile 60000 arasında bir milisaniye sayısı değil</translation>
    </message>
    <message>
        <source>--publish-buffer: &apos;%1&apos; is not a number of reports from 1 to 100000000</source>
        <translation>--publish-buffer: &apos;%1&apos;, 1 ile 100000000 arasında bir rapor sayısı değil</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 ve %2 tane daha</translation>
    </message>
    <message>
        <source>finishing %1: %2</source>
        <translation>%1 bitirilirken: %2</translation>
    </message>
    <message>
        <source>writing again: %1</source>
        <translation>yeniden yazılıyor: %1</translation>
    </message>
    <message>
        <source>cannot rotate by time: %1</source>
        <translation>zamana göre döndürülemiyor: %1</translation>
    </message>
    <message>
        <source>--rotate-size %1 cannot hold a file&apos;s head (%2 bytes with this pattern and the channels&apos; calibration) and a report; at least %3</source>
        <translation>--rotate-size %1 bir dosyanın başlığını (bu desen ve kanalların kalibrasyonuyla %2 bayt) ve bir raporu alamaz; en az %3</translation>
    </message>
    <message>
        <source>cannot watch for the board: the HID library did not connect</source>
        <translation>kart izlenemiyor: HID kitaplığı bağlanmadı</translation>
    </message>
    <message>
        <source>%1 (its cut last line taken off)</source>
        <translation>%1 (yarım kalan son satırı çıkarıldı)</translation>
    </message>
    <message>
        <source>finished %1 file an earlier run left unfinished: %2</source>
        <translation>önceki bir çalışmanın yarım bıraktığı %1 dosya bitirildi: %2</translation>
    </message>
    <message>
        <source>finished %1 files an earlier run left unfinished: %2</source>
        <translation>önceki bir çalışmanın yarım bıraktığı %1 dosya bitirildi: %2</translation>
    </message>
    <message>
        <source>removed %1 that held no whole line: %2</source>
        <translation>tam satırı olmayan %1 dosya silindi: %2</translation>
    </message>
    <message>
        <source>could not finish %1</source>
        <translation>bitirilemedi: %1</translation>
    </message>
    <message>
        <source>left alone %1 that this logger did not write (no &apos;# logger:&apos; line for the pattern): %2</source>
        <translation>bu kaydedicinin yazmadığı %1 dosyaya dokunulmadı (desen için &apos;# logger:&apos; satırı yok): %2</translation>
    </message>
    <message>
        <source>%1 report</source>
        <translation>%1 rapor</translation>
    </message>
    <message>
        <source>%1 reports</source>
        <translation>%1 rapor</translation>
    </message>
    <message>
        <source>%1 file</source>
        <translation>%1 dosya</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 dosya</translation>
    </message>
    <message>
        <source>logged %1 to %2</source>
        <translation>%1 kaydedildi (%2)</translation>
    </message>
    <message>
        <source>waiting for the board (USB 1784:07d8)</source>
        <translation>kart bekleniyor (USB 1784:07d8)</translation>
    </message>
    <message>
        <source>the board is back</source>
        <translation>kart geri geldi</translation>
    </message>
    <message>
        <source>the board was unplugged; waiting for it</source>
        <translation>kart çıkarıldı; bekleniyor</translation>
    </message>
    <message>
        <source>SIGHUP %1 ms after %2 began: that file goes on as the new one</source>
        <translation>SIGHUP, %2 başladıktan %1 ms sonra geldi: o dosya yeni dosya olarak sürüyor</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 yazılamıyor: %2</translation>
    </message>
    <message>
        <source>logging to %1, renamed to %2 when finished</source>
        <translation>%1 dosyasına kaydediliyor; bitince adı %2 olacak</translation>
    </message>
    <message>
        <source>%1; trying again every %2 s and at each new file</source>
        <translation>%1; her %2 s&apos;de bir ve her yeni dosyada yeniden deneniyor</translation>
    </message>
    <message>
        <source>writing %1 stopped: %2; its whole lines are kept</source>
        <translation>%1 yazımı durdu: %2; tam satırları korunuyor</translation>
    </message>
    <message>
        <source>cannot write the files there: %1</source>
        <translation>dosyalar oraya yazılamıyor: %1</translation>
    </message>
    <message>
        <source>cannot block SIGTERM, SIGINT and SIGHUP: %1</source>
        <translation>SIGTERM, SIGINT ve SIGHUP engellenemiyor: %1</translation>
    </message>
    <message>
        <source>replay of %1: %2</source>
        <translation>%1 oynatması: %2</translation>
    </message>
    <message>
        <source>cannot replay %1: %2</source>
        <translation>%1 oynatılamıyor: %2</translation>
    </message>
    <message>
        <source>cannot publish: %1</source>
        <translation>yayımlanamıyor: %1</translation>
    </message>
    <message>
        <source>removed %1, beyond the %2 newest (--keep %2)</source>
        <translation>%1 silindi; en yeni %2 dosyanın dışında kalıyordu (--keep %2)</translation>
    </message>
    <message>
        <source>cannot remove %1</source>
        <translation>silinemiyor: %1</translation>
    </message>
    <message>
        <source>--keep leaves alone %1 file the pattern names that this logger did not write (no &apos;# logger:&apos; line for the pattern; another program&apos;s, or an earlier version&apos;s): %2</source>
        <translation>--keep, desenin adlandırdığı ama bu kaydedicinin yazmadığı %1 dosyaya dokunmuyor (desen için &apos;# logger:&apos; satırı yok; başka bir programın ya da eski bir sürümün): %2</translation>
    </message>
    <message>
        <source>--keep leaves alone %1 files the pattern names that this logger did not write (no &apos;# logger:&apos; line for the pattern; another program&apos;s, or an earlier version&apos;s): %2</source>
        <translation>--keep, desenin adlandırdığı ama bu kaydedicinin yazmadığı %1 dosyaya dokunmuyor (desen için &apos;# logger:&apos; satırı yok; başka bir programın ya da eski bir sürümün): %2</translation>
    </message>
</context>
<context>
    <name>priority</name>
    <message>
        <source>no higher priority for reading (%1); on a busy machine readings may come late</source>
        <translation>okuma için daha yüksek öncelik alınamadı (%1); yoğun bir makinede okumalar gecikebilir</translation>
    </message>
    <message>
        <source>a thread ran 100 ms at real-time priority without sleeping; the program&apos;s threads are back at normal priority until the board is read again</source>
        <translation>bir iş parçacığı gerçek zamanlı öncelikte hiç uyumadan 100 ms çalıştı; programın iş parçacıkları kart yeniden okunana dek normal öncelikte</translation>
    </message>
</context>
<context>
    <name>process</name>
    <message>
        <source>no reason given</source>
        <translation>neden bildirilmedi</translation>
    </message>
    <message>
        <source>Qt cannot start a thread it needs (%1)%2; ending</source>
        <translation>Qt gereken bir iş parçacığını başlatamıyor (%1)%2; program kapanıyor</translation>
    </message>
    <message>
        <source>; this user may run at most %1 processes and threads (RLIMIT_NPROC)</source>
        <translation>; bu kullanıcı en çok %1 süreç ve iş parçacığı çalıştırabilir (RLIMIT_NPROC)</translation>
    </message>
    <message>
        <source>it was asked to end</source>
        <translation>kapanması istendikten</translation>
    </message>
    <message>
        <source>still running %1 ms after %2; ending at once</source>
        <translation>%2 %1 ms sonra hâlâ çalışıyor; hemen kapanıyor</translation>
    </message>
    <message>
        <source>the program did not end within %1 ms of that; ending at once</source>
        <translation>program bundan sonraki %1 ms içinde kapanmadı; hemen kapanıyor</translation>
    </message>
    <message>
        <source>%2 was not taken within %1 ms: the window is blocked; ending at once</source>
        <translation>%2 %1 ms içinde alınmadı: pencere tıkanmış; hemen kapanıyor</translation>
    </message>
    <message>
        <source>quit signals were not blocked; they end the program at once</source>
        <translation>çıkış sinyalleri engellenemedi; programı anında sonlandırırlar</translation>
    </message>
    <message>
        <source>no signalfd (%1); SIGTERM, SIGINT and SIGHUP end the program at once</source>
        <translation>signalfd yok (%1); SIGTERM, SIGINT ve SIGHUP programı anında sonlandırır</translation>
    </message>
</context>
<context>
    <name>recording</name>
    <message>
        <source>it exists (--overwrite replaces it)</source>
        <translation>dosya var (--overwrite üzerine yazar)</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>bu bir klasör</translation>
    </message>
    <message>
        <source>a block device</source>
        <translation>bir blok aygıtı</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>bir soket</translation>
    </message>
    <message>
        <source>neither a file, a FIFO nor a character device</source>
        <translation>ne dosya, ne FIFO, ne de karakter aygıtı</translation>
    </message>
    <message>
        <source>it is %1; a recording goes to a file, a FIFO or a character device such as a terminal</source>
        <translation>bu %1; kayıt bir dosyaya, bir FIFO&apos;ya ya da uçbirim gibi bir karakter aygıtına yazılır</translation>
    </message>
    <message>
        <source>no program reads this FIFO</source>
        <translation>bu FIFO&apos;yu okuyan bir program yok</translation>
    </message>
    <message>
        <source>standard output is closed</source>
        <translation>standart çıktı kapalı</translation>
    </message>
    <message>
        <source>no file name given</source>
        <translation>dosya adı verilmedi</translation>
    </message>
    <message>
        <source>it is a symbolic link to a file; --overwrite replaces only a file named as it is</source>
        <translation>bu bir dosyaya simgesel bağlantı; --overwrite yalnızca adıyla verilen dosyanın üzerine yazar</translation>
    </message>
    <message>
        <source>no wake-up descriptor for the writer: %1</source>
        <translation>yazıcı için uyandırma tanımlayıcısı yok: %1</translation>
    </message>
    <message>
        <source>no thread for the writer: %1</source>
        <translation>yazıcı için iş parçacığı yok: %1</translation>
    </message>
    <message>
        <source>buffer full: the file took too little for too long (%1 rows were waiting)</source>
        <translation>arabellek dolu: dosya çok uzun süre çok az veri aldı (%1 satır bekliyordu)</translation>
    </message>
    <message>
        <source>the file did not finish writing within %1 s (storage that does not answer?); its last rows are left to the system</source>
        <translation>dosyanın yazımı %1 s içinde bitmedi (yanıt vermeyen bir depolama mı?); son satırları sisteme bırakıldı</translation>
    </message>
    <message>
        <source>the reader took nothing more before the end</source>
        <translation>okuyucu sona dek başka bir şey almadı</translation>
    </message>
    <message>
        <source>the file took no more bytes</source>
        <translation>dosya daha fazla bayt almadı</translation>
    </message>
    <message>
        <source>the file was deleted</source>
        <translation>dosya silindi</translation>
    </message>
    <message>
        <source>the disk did not keep it: %1</source>
        <translation>disk onu saklamadı: %1</translation>
    </message>
    <message>
        <source>not saved as %1: %2</source>
        <translation>%1 olarak kaydedilmedi: %2</translation>
    </message>
    <message>
        <source>not renamed to %1: %2</source>
        <translation>%1 olarak yeniden adlandırılmadı: %2</translation>
    </message>
</context>
<context>
    <name>recording::Recorder</name>
    <message>
        <source>recording to %1 stopped: %2; the rows before are kept</source>
        <translation>%1 dosyasına kayıt durdu: %2; önceki satırlar korunuyor</translation>
    </message>
    <message>
        <source>cannot record to %1: %2</source>
        <translation>%1 dosyasına kayıt yapılamıyor: %2</translation>
    </message>
</context>
<context>
    <name>replay</name>
    <message>
        <source>reached its end after %1 (0 plays it again, J goes 10 s back, &quot;Close recording&quot; on the menu goes back to the boards)</source>
        <translation>%1 sonunda bitti (0 yeniden oynatır, J 10 s geri gider, menüdeki &quot;Kaydı kapat&quot; kartlara döner)</translation>
    </message>
    <message>
        <source>%1 of %2 at %3</source>
        <translation>%1 / %2, %3 hızında</translation>
    </message>
    <message>
        <source>, paused (Space goes on)</source>
        <translation>, duraklatıldı (Boşluk sürdürür)</translation>
    </message>
    <message>
        <source>; --loop: it starts again from the top at its end</source>
        <translation>; --loop: sona gelince baştan yeniden başlar</translation>
    </message>
    <message>
        <source>%1 bad</source>
        <translation>%1 bozuk</translation>
    </message>
    <message>
        <source>; %1 bad line skipped</source>
        <translation>; %1 bozuk satır atlandı</translation>
    </message>
    <message>
        <source>; %1 bad lines skipped</source>
        <translation>; %1 bozuk satır atlandı</translation>
    </message>
    <message>
        <source>%1 lost</source>
        <translation>%1 kayıp</translation>
    </message>
    <message>
        <source>; %1 report not read in time</source>
        <translation>; %1 rapor zamanında okunamadı</translation>
    </message>
    <message>
        <source>; %1 reports not read in time</source>
        <translation>; %1 rapor zamanında okunamadı</translation>
    </message>
</context>
<context>
    <name>sigrok_export</name>
    <message>
        <source>it cannot be examined: %1</source>
        <translation>incelenemiyor: %1</translation>
    </message>
    <message>
        <source>it was cut short while it was exported</source>
        <translation>dışa aktarılırken kısaldı</translation>
    </message>
    <message>
        <source>it changed while it was exported (was it still being written?)</source>
        <translation>dışa aktarılırken değişti (hâlâ yazılıyor muydu?)</translation>
    </message>
    <message>
        <source>%1 is the recording itself (the same file), which the export never replaces</source>
        <translation>%1 kaydın kendisi (aynı dosya); dışa aktarma onun üzerine asla yazmaz</translation>
    </message>
    <message>
        <source>%1 is a symbolic link, which the export does not replace</source>
        <translation>%1 simgesel bir bağlantı; dışa aktarma onun üzerine yazmaz</translation>
    </message>
    <message>
        <source>%1 is a folder</source>
        <translation>%1 bir klasör</translation>
    </message>
    <message>
        <source>%1 is a FIFO; a session file is a ZIP archive, written only as a file</source>
        <translation>%1 bir FIFO; oturum dosyası bir ZIP arşividir, yalnızca dosya olarak yazılır</translation>
    </message>
    <message>
        <source>%1 is a character device; a session file is a ZIP archive, written only as a file</source>
        <translation>%1 bir karakter aygıtı; oturum dosyası bir ZIP arşividir, yalnızca dosya olarak yazılır</translation>
    </message>
    <message>
        <source>%1 is a block device; a session file is a ZIP archive, written only as a file</source>
        <translation>%1 bir blok aygıtı; oturum dosyası bir ZIP arşividir, yalnızca dosya olarak yazılır</translation>
    </message>
    <message>
        <source>%1 is not a regular file; a session file is a ZIP archive, written only as a file</source>
        <translation>%1 sıradan bir dosya değil; oturum dosyası bir ZIP arşividir, yalnızca dosya olarak yazılır</translation>
    </message>
    <message>
        <source>%1 exists and was not asked about in the save dialog (move it away or choose another name)</source>
        <translation>%1 zaten var ve kaydetme penceresinde bu sorulmadı (başka yere taşıyın ya da başka bir ad seçin)</translation>
    </message>
    <message>
        <source>%1 exists (--overwrite replaces it)</source>
        <translation>%1 zaten var (--overwrite üzerine yazar)</translation>
    </message>
    <message>
        <source>exporting %1: %2</source>
        <translation>%1 dışa aktarılıyor: %2</translation>
    </message>
    <message>
        <source>%1 notes a calibration for channel %2 that cannot be used (%3): exported as its level 0-255</source>
        <translation>%1, %2 kanalı için kullanılamayan bir kalibrasyon bildiriyor (%3): 0-255 seviyesi olarak dışa aktarıldı</translation>
    </message>
    <message>
        <source>%1 notes no calibration: every channel is taken as 5 V / 255 per count</source>
        <translation>%1 kalibrasyon bildirmiyor: her kanal sayım başına 5 V / 255 alındı</translation>
    </message>
    <message>
        <source>%1 notes no calibration for channels %2: taken as 5 V / 255 per count</source>
        <translation>%1, %2 kanalları için kalibrasyon bildirmiyor: sayım başına 5 V / 255 alındı</translation>
    </message>
    <message>
        <source>%1 notes no calibration for channel %2: taken as 5 V / 255 per count</source>
        <translation>%1, %2 kanalı için kalibrasyon bildirmiyor: sayım başına 5 V / 255 alındı</translation>
    </message>
    <message>
        <source>channel %1 is in %2, which a session file cannot hold (it holds volts): exported as its level 0-255</source>
        <translation>%1 kanalının birimi %2; oturum dosyası bunu taşıyamaz (volt taşır): 0-255 seviyesi olarak dışa aktarıldı</translation>
    </message>
    <message>
        <source>channel %1 is in %2: exported in volts</source>
        <translation>%1 kanalının birimi %2: volt olarak dışa aktarıldı</translation>
    </message>
    <message>
        <source>reading it failed: %1</source>
        <translation>okunurken hata oluştu: %1</translation>
    </message>
    <message>
        <source>1 file</source>
        <translation>1 dosya</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 dosya</translation>
    </message>
    <message>
        <source>%1: %2, %3 sample at %4 Hz, %5 of float32 before compression</source>
        <translation>%1: %2, %4 Hz&apos;de %3 örnek, sıkıştırmadan önce %5 float32</translation>
    </message>
    <message>
        <source>%1: %2, %3 samples at %4 Hz, %5 of float32 before compression</source>
        <translation>%1: %2, %4 Hz&apos;de %3 örnek, sıkıştırmadan önce %5 float32</translation>
    </message>
    <message>
        <source>cannot export %1: %2</source>
        <translation>%1 dışa aktarılamıyor: %2</translation>
    </message>
    <message>
        <source>- is not standard output here: session files are ZIP archives, written as files (./- names a file called -)</source>
        <translation>- burada standart çıktı değildir: oturum dosyaları ZIP arşividir, dosya olarak yazılır (./- adı - olan bir dosyadır)</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 yazılamıyor: %2</translation>
    </message>
    <message>
        <source>%1: at %2 Hz, below its report rate of %3 a second, a sample is the latest report at its time: a report between two samples (a spike one report long) may not be in the files</source>
        <translation>%1: saniyede %3 olan rapor hızının altındaki %2 Hz&apos;de her örnek, kendi anındaki en son rapordur: iki örnek arasına düşen bir rapor (tek rapor süren bir sıçrama) dosyalarda olmayabilir</translation>
    </message>
    <message>
        <source>passed over %1 bad line of %2: %3</source>
        <translation>%2 içindeki %1 bozuk satır atlandı: %3</translation>
    </message>
    <message>
        <source>passed over %1 bad lines of %2: %3</source>
        <translation>%2 içindeki %1 bozuk satır atlandı: %3</translation>
    </message>
    <message>
        <source>at %1 Hz it makes %2 samples, %3 before compression, more than the %4 the window exports (pelidron --export-sr writes them with --allow-large, or fewer with a lower --rate)</source>
        <translation>%1 Hz&apos;de %2 örnek eder, sıkıştırmadan önce %3; bu, pencerenin dışa aktardığı %4 örnekten çok (pelidron --export-sr bunları --allow-large ile, daha azını da daha düşük bir --rate ile yazar)</translation>
    </message>
    <message>
        <source>at %1 Hz it makes %2 samples, %3 before compression, more than the %4 an export writes unasked (a lower --rate makes fewer; --allow-large writes them)</source>
        <translation>%1 Hz&apos;de %2 örnek eder, sıkıştırmadan önce %3; bu, dışa aktarmanın sorulmadan yazdığı %4 örnekten çok (daha düşük bir --rate daha az örnek verir; --allow-large hepsini yazar)</translation>
    </message>
    <message>
        <source>the recording has no rows from %1 s up to %2 s</source>
        <translation>kayıtta %1 sn ile %2 sn arasında satır yok</translation>
    </message>
    <message>
        <source>the recording has no rows from %1 s</source>
        <translation>kayıtta %1 sn&apos;den sonra satır yok</translation>
    </message>
    <message>
        <source>the recording has no rows up to %2 s</source>
        <translation>kayıtta %2 sn&apos;ye kadar satır yok</translation>
    </message>
    <message>
        <source>the recording has no rows</source>
        <translation>kayıtta satır yok</translation>
    </message>
    <message>
        <source>%1 is there from before: it is not one of these files</source>
        <translation>%1 önceden vardı: bu dosyalardan biri değil</translation>
    </message>
    <message>
        <source>%1 (1 file before it is whole)</source>
        <translation>%1 (öncesindeki 1 dosya eksiksiz)</translation>
    </message>
    <message>
        <source>%1 (%2 files before it are whole)</source>
        <translation>%1 (öncesindeki %2 dosya eksiksiz)</translation>
    </message>
    <message>
        <source>%1: %2 at %3 Hz (the median report rate), one per stretch between unplugs, re-plugs, gaps and pauses</source>
        <translation>%1: %3 Hz&apos;de (ortanca rapor hızı) %2; çıkarmalar, yeniden takmalar, boşluklar ve duraklamalar arasındaki her parça için bir tane</translation>
    </message>
    <message>
        <source>%1: %2 at %3 Hz (the median report rate)</source>
        <translation>%1: %3 Hz&apos;de (ortanca rapor hızı) %2</translation>
    </message>
    <message>
        <source>%1: %2 at %3 Hz, one per stretch between unplugs, re-plugs, gaps and pauses</source>
        <translation>%1: %3 Hz&apos;de %2; çıkarmalar, yeniden takmalar, boşluklar ve duraklamalar arasındaki her parça için bir tane</translation>
    </message>
    <message>
        <source>%1: %2 at %3 Hz</source>
        <translation>%1: %3 Hz&apos;de %2</translation>
    </message>
    <message>
        <source>%1: %2 at %3 Hz (no two rows to take a report rate from), one per stretch between unplugs, re-plugs, gaps and pauses</source>
        <translation>%1: %3 Hz&apos;de %2 (rapor hızını çıkaracak iki satır yok); çıkarmalar, yeniden takmalar, boşluklar ve duraklamalar arasındaki her parça için bir tane</translation>
    </message>
    <message>
        <source>%1: %2 at %3 Hz (no two rows to take a report rate from)</source>
        <translation>%1: %3 Hz&apos;de %2 (rapor hızını çıkaracak iki satır yok)</translation>
    </message>
    <message>
        <source>%1: 0 samples; %5</source>
        <translation>%1: 0 örnek; %5</translation>
    </message>
    <message>
        <source>%1: 1 sample from %3 s to %4 s; %5</source>
        <translation>%1: %3 sn ile %4 sn arasında 1 örnek; %5</translation>
    </message>
    <message>
        <source>%1: %2 samples from %3 s to %4 s; %5</source>
        <translation>%1: %3 sn ile %4 sn arasında %2 örnek; %5</translation>
    </message>
    <message>
        <source>the board was unplugged at %1 s</source>
        <translation>kart %1. sn&apos;de çıkarıldı</translation>
    </message>
    <message>
        <source>the board was plugged in again at %1 s</source>
        <translation>kart %1. sn&apos;de yeniden takıldı</translation>
    </message>
    <message>
        <source>1 report was missing at %2 s</source>
        <translation>%2. sn&apos;de 1 rapor eksikti</translation>
    </message>
    <message>
        <source>%1 reports were missing at %2 s</source>
        <translation>%2. sn&apos;de %1 rapor eksikti</translation>
    </message>
    <message>
        <source>the replay jumped from %1 s to %2 s</source>
        <translation>oynatma %1. sn&apos;den %2. sn&apos;ye atladı</translation>
    </message>
    <message>
        <source>%1 at %2 s</source>
        <translation>%2. sn&apos;de: %1</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>iptal edildi</translation>
    </message>
    <message>
        <source>the stretch asked for ends at %1 s</source>
        <translation>istenen aralık %1. sn&apos;de bitiyor</translation>
    </message>
    <message>
        <source>no report came for %1 s from %2 s</source>
        <translation>%2. sn&apos;den sonra %1 sn boyunca rapor gelmedi</translation>
    </message>
    <message>
        <source>the recording ends</source>
        <translation>kayıt bitiyor</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 bayt</translation>
    </message>
    <message>
        <source>zlib could not start deflating (out of memory)</source>
        <translation>zlib sıkıştırmaya başlayamadı (bellek yetersiz)</translation>
    </message>
    <message>
        <source>no free name for a temporary file beside it</source>
        <translation>yanında geçici dosya için boş bir ad yok</translation>
    </message>
</context>
<context>
    <name>sigrok_export::ExportJob</name>
    <message>
        <source>an export is still running</source>
        <translation>bir dışa aktarma hâlâ sürüyor</translation>
    </message>
    <message>
        <source>no thread could be started for it: %1</source>
        <translation>bunun için iş parçacığı başlatılamadı: %1</translation>
    </message>
</context>
<context>
    <name>trigger</name>
    <message>
        <source>--trigger takes CHANNEL,EDGE,LEVEL[,HYSTERESIS]: a channel A to H, rising, falling or either, and numbers in the channel&apos;s unit, e.g. A,rising,2.5, not %1</source>
        <translation>--trigger KANAL,KENAR,SEVİYE[,HİSTEREZİS] alır: A&apos;dan H&apos;ye bir kanal, rising, falling ya da either ve kanalın biriminde sayılar, örneğin A,rising,2.5; %1 değil</translation>
    </message>
    <message>
        <source>the level %1 %2 lies outside what channel %3 reads (%4 to %5 %2)</source>
        <translation>%1 %2 seviyesi %3 kanalının okuduğu aralığın dışında (%4 ile %5 %2 arası)</translation>
    </message>
    <message>
        <source>the hysteresis %1 %2 is no less than what channel %3 reads (%4 to %5 %2)</source>
        <translation>%1 %2 histerezisi %3 kanalının okuduğu aralıktan küçük değil (%4 ile %5 %2 arası)</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>%1 okunamıyor: %2</translation>
    </message>
    <message>
        <source>cannot write the events of %1: %2</source>
        <translation>%1 dosyasının olayları yazılamıyor: %2</translation>
    </message>
</context>
<context>
    <name>watch</name>
    <message>
        <source>the broker at %1 refused: %2</source>
        <translation>%1 üzerindeki aracı reddetti: %2</translation>
    </message>
    <message>
        <source>no answer from the broker at %1:%2</source>
        <translation>%1:%2 üzerindeki aracıdan yanıt yok</translation>
    </message>
    <message>
        <source>none</source>
        <translation>yok</translation>
    </message>
    <message>
        <source>%1 (online)</source>
        <translation>%1 (çevrimiçi)</translation>
    </message>
    <message>
        <source>%1 (offline)</source>
        <translation>%1 (çevrimdışı)</translation>
    </message>
    <message>
        <source>--watch: %1 boards online under %2; name one as %2/MACHINE/BOARD: %3</source>
        <translation>--watch: %2 altında %1 kart çevrimiçi; birini %2/MAKİNE/KART olarak adlandırın: %3</translation>
    </message>
    <message>
        <source>--watch: no board has published a status under %1</source>
        <translation>--watch: %1 altında durumunu yayımlamış bir kart yok</translation>
    </message>
    <message>
        <source>--watch: no board %1 under %2; the boards there: %3</source>
        <translation>--watch: %2 altında %1 kartı yok; oradaki kartlar: %3</translation>
    </message>
    <message>
        <source>the broker refused the subscription to %1</source>
        <translation>aracı %1 aboneliğini reddetti</translation>
    </message>
    <message>
        <source>cannot make an MQTT client</source>
        <translation>MQTT istemcisi oluşturulamıyor</translation>
    </message>
    <message>
        <source>cannot connect to %1: %2</source>
        <translation>%1 sunucusuna bağlanılamıyor: %2</translation>
    </message>
    <message>
        <source>cannot start the subscriber&apos;s thread: %1</source>
        <translation>abonenin iş parçacığı başlatılamıyor: %1</translation>
    </message>
</context>
<context>
    <name>window::BoardNotice</name>
    <message>
        <source>waiting for the board (USB %1:%2) to be plugged in</source>
        <translation>kartın (USB %1:%2) takılması bekleniyor</translation>
    </message>
    <message>
        <source>NO BOARD</source>
        <translation>KART YOK</translation>
    </message>
    <message>
        <source>The board cannot be opened.</source>
        <translation>Kart açılamıyor.</translation>
    </message>
    <message>
        <source>NO ACCESS</source>
        <translation>ERİŞİM YOK</translation>
    </message>
    <message>
        <source>OPEN FAILED</source>
        <translation>AÇILAMADI</translation>
    </message>
    <message>
        <source>replay the example recording (Ctrl+O in the window): %1 --replay %2</source>
        <translation>örnek kaydı oynatın (pencerede Ctrl+O): %1 --replay %2</translation>
    </message>
    <message>
        <source>start the virtual board (root and the uhid module): sudo modprobe uhid &amp;&amp; sudo %1</source>
        <translation>sanal kartı başlatın (root ve uhid modülü gerekir): sudo modprobe uhid &amp;&amp; sudo %1</translation>
    </message>
    <message>
        <source>; to try the program without it, replay a recording (Ctrl+O)</source>
        <translation>; programı kart olmadan denemek için bir kaydı oynatın (Ctrl+O)</translation>
    </message>
    <message>
        <source>; to try the program without it, %1</source>
        <translation>; programı kart olmadan denemek için %1</translation>
    </message>
    <message>
        <source>; to try the program without it, %1, or %2</source>
        <translation>; programı kart olmadan denemek için %1 ya da %2</translation>
    </message>
</context>
<context>
    <name>window::ChannelsActions</name>
    <message>
        <source>Cha&amp;nnels…</source>
        <translation>Ka&amp;nallar…</translation>
    </message>
    <message>
        <source>the damaged channel settings in %1 are kept as %2</source>
        <translation>%1 içindeki bozuk kanal ayarları %2 olarak saklandı</translation>
    </message>
    <message>
        <source>cannot save the channel settings to %1: %2; they hold until the program ends</source>
        <translation>kanal ayarları %1 dosyasına kaydedilemiyor: %2; ayarlar program kapanana dek geçerli</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanallar</translation>
    </message>
</context>
<context>
    <name>window::ChannelsDialog</name>
    <message>
        <source>Channels</source>
        <translation>Kanallar</translation>
    </message>
    <message>
        <source>value = gain × level + offset, for levels 0 to 255. The level bars and traces stay in levels; recordings note these settings.</source>
        <translation>değer = kazanç × seviye + ofset; seviyeler 0 ile 255 arası. Seviye çubukları ve izler seviye olarak kalır; kayıtlar bu ayarları not eder.</translation>
    </message>
    <message>
        <source>gain per count</source>
        <translation>sayım başına kazanç</translation>
    </message>
    <message>
        <source>offset</source>
        <translation>ofset</translation>
    </message>
    <message>
        <source>unit</source>
        <translation>birim</translation>
    </message>
    <message>
        <source>Gain and offset from two points</source>
        <translation>İki noktadan kazanç ve ofset</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Kanal</translation>
    </message>
    <message>
        <source>Level → value</source>
        <translation>Seviye → değer</translation>
    </message>
    <message>
        <source>Set gain and offset</source>
        <translation>Kazancı ve ofseti ayarla</translation>
    </message>
    <message>
        <source>the first level is not a number</source>
        <translation>ilk seviye bir sayı değil</translation>
    </message>
    <message>
        <source>the first value is not a number</source>
        <translation>ilk değer bir sayı değil</translation>
    </message>
    <message>
        <source>the second level is not a number</source>
        <translation>ikinci seviye bir sayı değil</translation>
    </message>
    <message>
        <source>the second value is not a number</source>
        <translation>ikinci değer bir sayı değil</translation>
    </message>
    <message>
        <source>%1 gain per count</source>
        <translation>%1 sayım başına kazanç</translation>
    </message>
    <message>
        <source>%1 offset</source>
        <translation>%1 ofset</translation>
    </message>
    <message>
        <source>%1 unit</source>
        <translation>%1 birim</translation>
    </message>
    <message>
        <source>Point %1: level</source>
        <translation>Nokta %1: seviye</translation>
    </message>
    <message>
        <source>Point %1: value</source>
        <translation>Nokta %1: değer</translation>
    </message>
</context>
<context>
    <name>window::ExportActions</name>
    <message>
        <source>&amp;Export recording…</source>
        <translation>Kaydı dışa &amp;aktar…</translation>
    </message>
    <message>
        <source>Export recording</source>
        <translation>Kaydı dışa aktar</translation>
    </message>
    <message>
        <source>Recordings (*.csv);;All files (*)</source>
        <translation>Kayıtlar (*.csv);;Tüm dosyalar (*)</translation>
    </message>
    <message>
        <source>Export to a sigrok session file</source>
        <translation>Bir sigrok oturum dosyasına aktar</translation>
    </message>
    <message>
        <source>sigrok session files (*.sr)</source>
        <translation>sigrok oturum dosyaları (*.sr)</translation>
    </message>
    <message>
        <source>cannot export %1: %2</source>
        <translation>%1 dışa aktarılamıyor: %2</translation>
    </message>
    <message>
        <source>Exporting %1…</source>
        <translation>%1 dışa aktarılıyor…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>İptal</translation>
    </message>
    <message>
        <source>export cancelled; session files finished before it are kept</source>
        <translation>dışa aktarma iptal edildi; ondan önce biten oturum dosyaları korunuyor</translation>
    </message>
</context>
<context>
    <name>window::LanguageActions</name>
    <message>
        <source>Language</source>
        <translation>Dil</translation>
    </message>
    <message>
        <source>cannot keep the language: %1</source>
        <translation>dil seçimi saklanamıyor: %1</translation>
    </message>
    <message>
        <source>The window speaks Turkish from its next start.</source>
        <translation>Pencere bir sonraki açılışta Türkçe olacak.</translation>
    </message>
    <message>
        <source>The window speaks English from its next start.</source>
        <translation>Pencere bir sonraki açılışta İngilizce olacak.</translation>
    </message>
    <message>
        <source>Lang&amp;uage</source>
        <translation>Dil &amp;seçimi</translation>
    </message>
</context>
<context>
    <name>window::Lookback</name>
    <message>
        <source>Save &amp;view as CSV…</source>
        <translation>&amp;Görünümü CSV olarak kaydet…</translation>
    </message>
    <message>
        <source>Save view as CSV</source>
        <translation>Görünümü CSV olarak kaydet</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV dosyaları (*.csv);;Tüm dosyalar (*)</translation>
    </message>
    <message>
        <source>cannot save the view to %1: %2</source>
        <translation>görünüm %1 dosyasına kaydedilemiyor: %2</translation>
    </message>
</context>
<context>
    <name>window::MeasurementsActions</name>
    <message>
        <source>&amp;Measurements…</source>
        <translation>Ö&amp;lçümler…</translation>
    </message>
</context>
<context>
    <name>window::MeasurementsWindow</name>
    <message>
        <source>Last</source>
        <translation>Son</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>En küçük</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>En büyük</translation>
    </message>
    <message>
        <source>Mean</source>
        <translation>Ortalama</translation>
    </message>
    <message>
        <source>RMS</source>
        <translation>RMS</translation>
    </message>
    <message>
        <source>AC RMS (σ)</source>
        <translation>AC RMS (σ)</translation>
    </message>
    <message>
        <source>Peak-to-peak</source>
        <translation>Tepeden tepeye</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>Frekans</translation>
    </message>
    <message>
        <source>Duty</source>
        <translation>Doluluk</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Birim</translation>
    </message>
    <message>
        <source>1 count</source>
        <translation>1 sayım</translation>
    </message>
    <message>
        <source>1 report</source>
        <translation>1 rapor</translation>
    </message>
    <message>
        <source>%L1 reports</source>
        <translation>%L1 rapor</translation>
    </message>
    <message>
        <source>Measurements</source>
        <translation>Ölçümler</translation>
    </message>
    <message>
        <source>Span:</source>
        <translation>Aralık:</translation>
    </message>
    <message>
        <source>The last</source>
        <translation>Son</translation>
    </message>
    <message>
        <source>Between the cursors</source>
        <translation>İmleçler arası</translation>
    </message>
    <message>
        <source>The held view</source>
        <translation>Tutulan görünüm</translation>
    </message>
    <message>
        <source>The whole history</source>
        <translation>Tüm geçmiş</translation>
    </message>
    <message>
        <source>While held: a click fixes a first line, a Shift+click a second one</source>
        <translation>Tutulmuşken: bir tıklama ilk çizgiyi, Shift+tıklama ikincisini sabitler</translation>
    </message>
    <message>
        <source>From the crossings of the mean with a hysteresis of 2.5 counts; none: flat, less than one whole period, or no steady period</source>
        <translation>Ortalamanın 2,5 sayım histerezisle geçişlerinden; yok: düz, bir tam periyottan kısa ya da periyot düzenli değil</translation>
    </message>
    <message>
        <source>The share of each period above the mean</source>
        <translation>Her periyodun ortalamanın üstünde kalan payı</translation>
    </message>
    <message>
        <source>Copy as CSV</source>
        <translation>CSV olarak kopyala</translation>
    </message>
    <message>
        <source>Figures</source>
        <translation>Değerler</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>Spektrum</translation>
    </message>
    <message>
        <source>The last %1 s, live</source>
        <translation>Son %1 s, canlı</translation>
    </message>
    <message>
        <source>The last %1 min, live</source>
        <translation>Son %1 dk, canlı</translation>
    </message>
    <message>
        <source>The last %1 min %2 s, live</source>
        <translation>Son %1 dk %2 s, canlı</translation>
    </message>
    <message>
        <source>Between the cursors: not both set (while held, a click fixes a first line and a Shift+click a second)</source>
        <translation>İmleçler arası: ikisi birden konmamış (tutulmuşken bir tıklama ilk çizgiyi, Shift+tıklama ikincisini sabitler)</translation>
    </message>
    <message>
        <source>Between the cursors, %1 to %2 from the hold</source>
        <translation>İmleçler arası, tutma anından %1 ile %2 arası</translation>
    </message>
    <message>
        <source>The held view: not held (Space holds)</source>
        <translation>Tutulan görünüm: tutulmuyor (Boşluk tutar)</translation>
    </message>
    <message>
        <source>The held view, %1 to %2 from the hold</source>
        <translation>Tutulan görünüm, tutma anından %1 ile %2 arası</translation>
    </message>
    <message>
        <source>%1: no history kept (--history 0)</source>
        <translation>%1: geçmiş tutulmuyor (--history 0)</translation>
    </message>
    <message>
        <source>%1: no reports</source>
        <translation>%1: rapor yok</translation>
    </message>
    <message>
        <source>%1: %2 over %3 s</source>
        <translation>%1: %3 s boyunca %2</translation>
    </message>
    <message>
        <source>In this span: %1</source>
        <translation>Bu aralıkta: %1</translation>
    </message>
    <message>
        <source>none</source>
        <translation>yok</translation>
    </message>
    <message>
        <source>%1 %2 per count</source>
        <translation>sayım başına %1 %2</translation>
    </message>
    <message>
        <source>Length of the last span in seconds</source>
        <translation>Son aralığın saniye olarak uzunluğu</translation>
    </message>
    <message>
        <source>With &quot;The last&quot; chosen: the figures cover this many seconds up to now</source>
        <translation>&quot;Son&quot; seçiliyken değerler şu ana kadarki bu kadar saniyeyi kapsar</translation>
    </message>
    <message>
        <source>Figures or spectrum</source>
        <translation>Değerler ya da spektrum</translation>
    </message>
    <message>
        <source>Figures of the eight channels</source>
        <translation>Sekiz kanalın değerleri</translation>
    </message>
    <message>
        <source>A row a channel; the columns are the span&apos;s figures in the channel&apos;s unit</source>
        <translation>Her kanal bir satır; sütunlar aralığın kanalın birimindeki değerleri</translation>
    </message>
</context>
<context>
    <name>window::PictureActions</name>
    <message>
        <source>&amp;Save picture…</source>
        <translation>&amp;Resmi kaydet…</translation>
    </message>
    <message>
        <source>&amp;Copy picture</source>
        <translation>Resmi k&amp;opyala</translation>
    </message>
    <message>
        <source>Save picture</source>
        <translation>Resmi kaydet</translation>
    </message>
    <message>
        <source>PNG pictures (*.png)</source>
        <translation>PNG resimleri (*.png)</translation>
    </message>
    <message>
        <source>cannot save the picture to %1: %2</source>
        <translation>resim %1 dosyasına kaydedilemiyor: %2</translation>
    </message>
</context>
<context>
    <name>window::RecordingActions</name>
    <message>
        <source>&amp;Record…</source>
        <translation>Kaydı &amp;başlat…</translation>
    </message>
    <message>
        <source>Stop recor&amp;ding</source>
        <translation>Kaydı &amp;durdur</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Kaydet</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV dosyaları (*.csv);;Tüm dosyalar (*)</translation>
    </message>
    <message>
        <source>cannot record to %1: %2</source>
        <translation>%1 dosyasına kayıt yapılamıyor: %2</translation>
    </message>
</context>
<context>
    <name>window::RecordingView</name>
    <message>
        <source>%1 h across</source>
        <translation>%1 sa genişlik</translation>
    </message>
    <message>
        <source>%1 min across</source>
        <translation>%1 dk genişlik</translation>
    </message>
    <message>
        <source>%1 s across</source>
        <translation>%1 s genişlik</translation>
    </message>
    <message>
        <source>Look at a recording</source>
        <translation>Kaydın bütününe bak</translation>
    </message>
    <message>
        <source>Recordings (*.csv *.csv.partial);;All files (*)</source>
        <translation>Kayıtlar (*.csv *.csv.partial);;Tüm dosyalar (*)</translation>
    </message>
    <message>
        <source>cannot look at %1: %2</source>
        <translation>%1 görüntülenemiyor: %2</translation>
    </message>
    <message>
        <source>the file was cut short</source>
        <translation>dosya kısaltıldı</translation>
    </message>
    <message>
        <source>the file was replaced</source>
        <translation>dosya değiştirildi</translation>
    </message>
    <message>
        <source>the file is gone</source>
        <translation>dosya artık yok</translation>
    </message>
    <message>
        <source>cannot read it: %1</source>
        <translation>okunamıyor: %1</translation>
    </message>
    <message>
        <source>it holds no report</source>
        <translation>hiç rapor içermiyor</translation>
    </message>
    <message>
        <source>%1: %2 to %3</source>
        <translation>%1: %2 ile %3 arası</translation>
    </message>
    <message>
        <source>(%1 to %2)</source>
        <translation>(%1 ile %2 arası)</translation>
    </message>
    <message>
        <source>read %1%</source>
        <translation>%%1 okundu</translation>
    </message>
    <message>
        <source>Look &amp;at a recording…</source>
        <translation>Kaydın b&amp;ütününe bak…</translation>
    </message>
    <message>
        <source>Export the view as sigro&amp;k session…</source>
        <translation>Görünümü sigrok oturumu olarak dı&amp;şa aktar…</translation>
    </message>
    <message>
        <source>Replay &amp;from here</source>
        <translation>B&amp;uradan oynat</translation>
    </message>
</context>
<context>
    <name>window::ReplayWindow</name>
    <message>
        <source>&amp;Faster</source>
        <translation>&amp;Hızlandır</translation>
    </message>
    <message>
        <source>&amp;Slower</source>
        <translation>&amp;Yavaşlat</translation>
    </message>
    <message>
        <source>&amp;One report on (paused)</source>
        <translation>Bir rapor &amp;ileri (duraklatılmışken)</translation>
    </message>
    <message>
        <source>One report &amp;back (paused)</source>
        <translation>Bir rapor &amp;geri (duraklatılmışken)</translation>
    </message>
    <message>
        <source>10 s o&amp;n</source>
        <translation>10 s i&amp;leri</translation>
    </message>
    <message>
        <source>10 s bac&amp;k</source>
        <translation>10 s g&amp;eri</translation>
    </message>
    <message>
        <source>To the s&amp;tart</source>
        <translation>&amp;Başa</translation>
    </message>
    <message>
        <source>To the en&amp;d</source>
        <translation>&amp;Sona</translation>
    </message>
    <message>
        <source>Go to</source>
        <translation>Zamana git</translation>
    </message>
    <message>
        <source>Time of the file (m:ss.s, seconds, or end):</source>
        <translation>Dosyanın zamanı (d:ss.s, saniye ya da end):</translation>
    </message>
    <message>
        <source>&amp;Open recording…</source>
        <translation>Kayıt a&amp;ç…</translation>
    </message>
    <message>
        <source>Rep&amp;lay</source>
        <translation>&amp;Yeniden oynatma</translation>
    </message>
    <message>
        <source>&amp;Go to…</source>
        <translation>&amp;Zamana git…</translation>
    </message>
    <message>
        <source>&amp;Close recording</source>
        <translation>Kaydı &amp;kapat</translation>
    </message>
    <message>
        <source>Open recording</source>
        <translation>Kayıt aç</translation>
    </message>
    <message>
        <source>Recordings (*.csv);;All files (*)</source>
        <translation>Kayıtlar (*.csv);;Tüm dosyalar (*)</translation>
    </message>
    <message>
        <source>Cannot replay %1: %2</source>
        <translation>%1 oynatılamıyor: %2</translation>
    </message>
    <message>
        <source>the window is closing</source>
        <translation>pencere kapanıyor</translation>
    </message>
    <message>
        <source>cannot replay %1: %2</source>
        <translation>%1 oynatılamıyor: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a time of the file: give m:ss.s (1:23.4), seconds (83.4), h:mm:ss or end</source>
        <translation>&quot;%1&quot; dosyanın bir zamanı değil: d:ss.s (1:23.4), saniye (83.4), s:dd:ss ya da end verin</translation>
    </message>
    <message>
        <source>Replaying %1: %2</source>
        <translation>%1 oynatılıyor: %2</translation>
    </message>
    <message>
        <source>; the recording&apos;s board is unplugged here</source>
        <translation>; kaydın kartı burada çıkarılmış</translation>
    </message>
</context>
<context>
    <name>window::SpectrumPane</name>
    <message>
        <source>Flat-top (amplitudes)</source>
        <translation>Düz tepe (genlikler)</translation>
    </message>
    <message>
        <source>Mean removed</source>
        <translation>Ortalama çıkarılmış</translation>
    </message>
    <message>
        <source>Linear</source>
        <translation>Doğrusal</translation>
    </message>
    <message>
        <source>RMS per bin; in dB re 1 V for volts, re 1 of the unit otherwise</source>
        <translation>Kutu başına RMS; volt için 1 V&apos;a göre dB, başka birimde birimin 1&apos;ine göre</translation>
    </message>
    <message>
        <source>Peak %1</source>
        <translation>Tepe %1</translation>
    </message>
    <message>
        <source>No spectrum yet</source>
        <translation>Henüz spektrum yok</translation>
    </message>
    <message>
        <source>No spectrum: %1</source>
        <translation>Spektrum yok: %1</translation>
    </message>
    <message>
        <source>Sampling rate %1 Hz from the reports&apos; times; %2 points a segment, %3 segments overlapping by half; bins of %4 Hz</source>
        <translation>Raporların zamanlarından örnekleme hızı %1 Hz; parça başına %2 nokta, yarı yarıya örtüşen %3 parça; %4 Hz&apos;lik kutular</translation>
    </message>
    <message>
        <source>The span&apos;s reports are not evenly spaced (%1): the spectrum is that of its pieces joined</source>
        <translation>Aralığın raporları eşit aralıklı değil (%1): spektrum, parçaların birleştirilmiş hâlinin spektrumu</translation>
    </message>
    <message>
        <source>Spectrum of KANAL %1</source>
        <translation>KANAL %1 spektrumu</translation>
    </message>
    <message>
        <source>Points a segment (N)</source>
        <translation>Parça başına nokta (N)</translation>
    </message>
    <message>
        <source>The length of each transformed segment: more points, finer bins, fewer segments</source>
        <translation>Dönüştürülen her parçanın uzunluğu: nokta arttıkça kutular incelir, parçalar azalır</translation>
    </message>
    <message>
        <source>Window function</source>
        <translation>Pencere işlevi</translation>
    </message>
    <message>
        <source>Hann for resolving near peaks, flat-top for reading their amplitudes</source>
        <translation>Yakın tepeleri ayırmak için Hann, genliklerini okumak için düz tepe</translation>
    </message>
    <message>
        <source>Magnitude scale</source>
        <translation>Büyüklük ölçeği</translation>
    </message>
    <message>
        <source>Spectrum peaks</source>
        <translation>Spektrum tepeleri</translation>
    </message>
    <message>
        <source>A row a ticked channel; the highest peaks&apos; frequencies and heights, highest first</source>
        <translation>İşaretli her kanal bir satır; en yüksek tepelerin frekansları ve yükseklikleri, en yükseği önce</translation>
    </message>
</context>
<context>
    <name>window::SpectrumPlot</name>
    <message>
        <source>ideal 8-bit converter&apos;s noise in a bin: %1 dB under full scale (%2 dB over the band)</source>
        <translation>ideal 8 bitlik dönüştürücünün bir kutudaki gürültüsü: tam ölçeğin %1 dB altında (bant boyunca %2 dB)</translation>
    </message>
    <message>
        <source>ideal 8-bit converter&apos;s noise in a bin</source>
        <translation>ideal 8 bitlik dönüştürücünün bir kutudaki gürültüsü</translation>
    </message>
    <message>
        <source>Spectrum of the ticked channels</source>
        <translation>İşaretli kanalların spektrumu</translation>
    </message>
    <message>
        <source>Magnitude against frequency, from 0 Hz to half the sampling rate; the peaks are in the table below</source>
        <translation>0 Hz&apos;den örnekleme hızının yarısına kadar frekansa göre büyüklük; tepeler aşağıdaki tabloda</translation>
    </message>
</context>
<context>
    <name>window::StatusIndicator</name>
    <message>
        <source>● REC</source>
        <translation>● KAYIT</translation>
    </message>
    <message>
        <source>REC STOPPED</source>
        <translation>KAYIT DURDU</translation>
    </message>
    <message>
        <source>REPLAY</source>
        <translation>OYNATMA</translation>
    </message>
    <message>
        <source>PAUSED</source>
        <translation>DURAKLADI</translation>
    </message>
    <message>
        <source>END</source>
        <translation>SON</translation>
    </message>
    <message>
        <source>UNPLUGGED</source>
        <translation>ÇIKARILDI</translation>
    </message>
    <message>
        <source>LOOP</source>
        <translation>DÖNGÜ</translation>
    </message>
    <message>
        <source>WATCH</source>
        <translation>İZLEME</translation>
    </message>
    <message>
        <source>NO BROKER</source>
        <translation>ARACI YOK</translation>
    </message>
    <message>
        <source>OFFLINE</source>
        <translation>ÇEVRİMDIŞI</translation>
    </message>
    <message>
        <source>HOLD</source>
        <translation>TUTULDU</translation>
    </message>
    <message>
        <source>Recording stopped: %1</source>
        <translation>Kayıt durdu: %1</translation>
    </message>
    <message>
        <source>Recording (%1)</source>
        <translation>Kaydediliyor (%1)</translation>
    </message>
</context>
<context>
    <name>window::TriggerActions</name>
    <message>
        <source>Trigger level: drag up or down</source>
        <translation>Tetikleme seviyesi: yukarı ya da aşağı sürükleyin</translation>
    </message>
    <message>
        <source>needs a history; --history is 0</source>
        <translation>geçmiş gerekir; --history 0</translation>
    </message>
    <message>
        <source>&amp;Trigger…</source>
        <translation>T&amp;etikleme…</translation>
    </message>
    <message>
        <source>Ne&amp;xt event</source>
        <translation>Sonra&amp;ki olay</translation>
    </message>
    <message>
        <source>&amp;Previous event</source>
        <translation>&amp;Önceki olay</translation>
    </message>
    <message>
        <source>rising</source>
        <translation>yükselen</translation>
    </message>
    <message>
        <source>falling</source>
        <translation>düşen</translation>
    </message>
    <message>
        <source>either</source>
        <translation>her iki yönde</translation>
    </message>
    <message>
        <source>%1 (KANAL %2 %3 through %4 %5)</source>
        <translation>%1 (KANAL %2, %4 %5 seviyesinden %3 geçiş)</translation>
    </message>
    <message>
        <source>No next event in the history</source>
        <translation>Geçmişte sonraki olay yok</translation>
    </message>
    <message>
        <source>No previous event in the history</source>
        <translation>Geçmişte önceki olay yok</translation>
    </message>
    <message>
        <source>cannot search %1 for events: %2</source>
        <translation>%1 içinde olay aranamıyor: %2</translation>
    </message>
    <message>
        <source>No next event in the file</source>
        <translation>Dosyada sonraki olay yok</translation>
    </message>
    <message>
        <source>No previous event in the file</source>
        <translation>Dosyada önceki olay yok</translation>
    </message>
    <message>
        <source>the trigger needs a history; --history is 0</source>
        <translation>tetikleme geçmiş ister; --history 0</translation>
    </message>
    <message>
        <source>Trigger level marker</source>
        <translation>Tetikleme seviyesi işareti</translation>
    </message>
    <message>
        <source>Where the trigger level stands on the source&apos;s band; set it in the Trigger panel</source>
        <translation>Tetikleme seviyesinin kaynağın bandındaki yeri; Tetikleme panelinden ayarlanır</translation>
    </message>
</context>
<context>
    <name>window::TriggerPanel</name>
    <message>
        <source>Trigger</source>
        <translation>Tetikleme</translation>
    </message>
    <message>
        <source>Trigger the sweep</source>
        <translation>Taramayı tetikle</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Kaynak</translation>
    </message>
    <message>
        <source>Rising</source>
        <translation>Yükselen</translation>
    </message>
    <message>
        <source>Falling</source>
        <translation>Düşen</translation>
    </message>
    <message>
        <source>Either</source>
        <translation>Her ikisi</translation>
    </message>
    <message>
        <source>Edge</source>
        <translation>Kenar</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Seviye</translation>
    </message>
    <message>
        <source> counts</source>
        <translation> sayım</translation>
    </message>
    <message>
        <source>Hysteresis</source>
        <translation>Histerezis</translation>
    </message>
    <message>
        <source>Before the trigger</source>
        <translation>Tetiklemeden önce</translation>
    </message>
    <message>
        <source>Holdoff</source>
        <translation>Bekletme</translation>
    </message>
    <message>
        <source>none</source>
        <translation>yok</translation>
    </message>
    <message>
        <source>Level held for</source>
        <translation>Seviyede kalma süresi</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Otomatik</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Single</source>
        <translation>Tek</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Kip</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>The source&apos;s level that an edge crosses, in the channel&apos;s unit</source>
        <translation>Bir kenarın geçtiği kaynak seviyesi, kanalın biriminde</translation>
    </message>
    <message>
        <source>How far past the level, in counts, the source must go before the next edge counts</source>
        <translation>Bir sonraki kenarın sayılması için kaynağın seviyeyi kaç sayım aşması gerektiği</translation>
    </message>
</context>
<context>
    <name>window::WatchWindow</name>
    <message>
        <source>Watch a board</source>
        <translation>Bir kartı izle</translation>
    </message>
    <message>
        <source>Broker and prefix (mqtt://host[:port]/prefix, mqtts:// for TLS):</source>
        <translation>Aracı ve önek (mqtt://sunucu[:bağlantı_noktası]/önek, TLS için mqtts://):</translation>
    </message>
    <message>
        <source>Board:</source>
        <translation>Kart:</translation>
    </message>
    <message>
        <source>&amp;Watch a board…</source>
        <translation>Bir kartı &amp;izle…</translation>
    </message>
    <message>
        <source>Stop watchin&amp;g</source>
        <translation>İzle&amp;meyi bırak</translation>
    </message>
    <message>
        <source>cannot list the boards: %1</source>
        <translation>kartlar listelenemiyor: %1</translation>
    </message>
    <message>
        <source>no board has published a status under %1 at %2</source>
        <translation>%2 üzerinde %1 altında durumunu yayımlamış bir kart yok</translation>
    </message>
    <message>
        <source> (online)</source>
        <translation> (çevrimiçi)</translation>
    </message>
    <message>
        <source> (offline)</source>
        <translation> (çevrimdışı)</translation>
    </message>
    <message>
        <source>the window is closing</source>
        <translation>pencere kapanıyor</translation>
    </message>
    <message>
        <source>cannot watch %1: %2</source>
        <translation>%1 izlenemiyor: %2</translation>
    </message>
    <message>
        <source>Watching %1</source>
        <translation>İzleniyor: %1</translation>
    </message>
    <message>
        <source>; the broker cannot be reached, tried again</source>
        <translation>; aracıya ulaşılamıyor, yeniden deneniyor</translation>
    </message>
    <message>
        <source>; the broker refused: %1</source>
        <translation>; aracı reddetti: %1</translation>
    </message>
    <message>
        <source>; its logger says it is offline</source>
        <translation>; kaydedicisi çevrimdışı olduğunu bildiriyor</translation>
    </message>
    <message>
        <source>%1 bad</source>
        <translation>%1 bozuk</translation>
    </message>
    <message>
        <source>; %1 messages that are not a batch, skipped</source>
        <translation>; paket olmayan %1 ileti atlandı</translation>
    </message>
    <message>
        <source>%1 lost</source>
        <translation>%1 kayıp</translation>
    </message>
    <message>
        <source>; %1 reports the window did not take in time</source>
        <translation>; pencerenin zamanında alamadığı %1 rapor</translation>
    </message>
    <message>
        <source>; %1 reports</source>
        <translation>; %1 rapor</translation>
    </message>
</context>
<context>
    <name>window::WindowHost</name>
    <message>
        <source>&amp;Hold</source>
        <translation>&amp;Tut</translation>
    </message>
</context>
</TS>
